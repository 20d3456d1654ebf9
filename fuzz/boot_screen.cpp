// The boot screen reader fed arbitrary bytes from a QBuffer. An odd first byte repeats the rest
// past the size limit, so that the refusal of an oversized stream is fuzzed as well: such a
// stream is never read in full and leaves the starting entries as they were.
#include "bootscreenreader.h"
#include "fuzzsupport.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    if (size < 1)
        return 0;
    QByteArray text = fuzzBytes(data + 1, size - 1);
    if ((data[0] & 1) && !text.isEmpty())
        text = text.repeated(int(BootScreen::MaxFileSize / text.size() + 2));
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    BootScreen::Entries start;
    for (int i = 0; i < BootScreen::ByteCount; ++i)
        start[size_t(i)] = (i * 7 + data[0]) % 300;
    const BootScreen::Reading reading = BootScreen::read(buffer, start);
    const BootScreen::Diagnosis &d = reading.diagnosis;

    FUZZ_CHECK(reading.entries.size() == size_t(BootScreen::ByteCount));
    if (text.size() > BootScreen::MaxFileSize) {
        FUZZ_CHECK(d.oversized);
        FUZZ_CHECK(buffer.pos() < text.size());
        FUZZ_CHECK(reading.entries == start);
        return 0;
    }
    FUZZ_CHECK(!d.oversized);
    FUZZ_CHECK(d.size == text.size());
    const int lineFeeds = int(text.count('\n'));
    FUZZ_CHECK(d.lineCount == lineFeeds + (text.isEmpty() || text.endsWith('\n') ? 0 : 1));
    FUZZ_CHECK(d.linesRead >= 0 && d.linesRead <= BootScreen::ByteCount);
    FUZZ_CHECK(d.linesRead + d.skipped.count <= BootScreen::ByteCount);
    FUZZ_CHECK(d.skipped.first.size() <= BootScreen::LineList::NamedAtMost);
    FUZZ_CHECK(d.notPlainBytes.first.size() <= BootScreen::LineList::NamedAtMost);
    // An entry that was set holds what at most three characters can say.
    for (int i = 0; i < BootScreen::ByteCount; ++i)
        FUZZ_CHECK(reading.entries[size_t(i)] == start[size_t(i)]
                   || (reading.entries[size_t(i)] >= -99 && reading.entries[size_t(i)] <= 999));
    return 0;
}
