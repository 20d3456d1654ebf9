// The firmware file decoder fed arbitrary bytes as the content of a firmware file. Whatever it
// decodes re-encodes to the input's own lines up to its end line (upper-case, CR dropped) and
// decodes again to the same text; whatever it refuses leaves no text.
//
// The content goes in through the in-memory entry points: reading a device sets aside room for
// the largest firmware file at every read, megabytes of allocation per run that starved the
// fuzzer. A first byte of 0xFF offers the rest repeated as a file past the size limit, which
// the stream entry point must refuse unread; that file only claims its size, so such a run
// costs no more than a short one.
#include "firmwarecodec.h"
#include "fuzzsupport.h"

#include <QIODevice>

namespace {

// A file of the input repeated past the size limit, served without holding it in memory.
class RepeatedFile : public QIODevice
{
public:
    explicit RepeatedFile(const QByteArray &unit) : m_unit(unit) {}
    qint64 size() const override
    {
        return (FirmwareCodec::MaxFileSize / m_unit.size() + 2) * m_unit.size();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, size() - pos());
        for (qint64 i = 0; i < n; ++i)
            data[i] = m_unit.at((pos() + i) % m_unit.size());
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_unit;
};

// The input's lines up to the first one whose type pair reads 1, as the encoder writes them.
QByteArray expectedFirmwareText(const QByteArray &input)
{
    QByteArray out;
    qsizetype pos = 0;
    while (pos < input.size()) {
        qsizetype feed = input.indexOf('\n', pos);
        const bool terminated = feed >= 0;
        if (!terminated)
            feed = input.size();
        QByteArray line = input.mid(pos, feed - pos);
        pos = feed + 1;
        if (terminated && line.endsWith('\r'))
            line.chop(1);
        bool ok = false;
        if (line.size() >= 9 && line.mid(7, 2).toInt(&ok, 16) == 1 && ok
            && QByteArray("0123456789abcdefABCDEF").contains(line.at(7))
            && QByteArray("0123456789abcdefABCDEF").contains(line.at(8)))
            return out + ":00000001FF\n";
        out += line.toUpper() + '\n';
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    if (size < 1)
        return 0;
    const QByteArray input = fuzzBytes(data + 1, size - 1);

    QByteArray hex("stale");
    if (data[0] == 0xFF && !input.isEmpty()) {
        RepeatedFile file(input);
        file.open(QIODevice::ReadOnly);
        FUZZ_CHECK(!FirmwareCodec::decode(file, hex, nullptr));
        FUZZ_CHECK(hex.isEmpty());
        FUZZ_CHECK(file.pos() == 0);
        return 0;
    }
    if (!FirmwareCodec::decodeText(input, hex)) {
        FUZZ_CHECK(hex.isEmpty());
        return 0;
    }
    FUZZ_CHECK(hex.endsWith(":00000001FF\n"));
    QByteArray firmware;
    FUZZ_CHECK(FirmwareCodec::encodeText(hex, firmware));
    FUZZ_CHECK(firmware == expectedFirmwareText(input));
    QByteArray again;
    FUZZ_CHECK(FirmwareCodec::decodeText(firmware, again));
    FUZZ_CHECK(again == hex);
    return 0;
}
