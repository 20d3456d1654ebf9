/*
 * Reads a boot screen from a device or a file into entries plus a diagnosis of its lines. read
 * first bounds the size, both by a device's known length and by never reading more than one byte
 * past MaxFileSize. It then judges whether the content looks binary and counts its lines. Next it
 * replays the content through readLines from an in-memory buffer, sorting each line outcome into
 * skipped lines or lines without a plain byte. When opening fails, error is set and the entries
 * stay as start.
 */
#include "bootscreenreader.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>

namespace BootScreen {

void LineList::add(int lineNumber)
{
    // Every line is counted, but only the first NamedAtMost numbers are kept to be named.
    ++count;
    if (first.size() < NamedAtMost)
        first.append(lineNumber);
}

namespace {

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
}

bool looksBinary(const QByteArray &content)
{
    if (content.contains('\0'))
        return true;
    const qsizetype controls = std::count_if(content.begin(), content.end(), isControl);
    // More than one control byte in ten counts as binary: 3 in 20 bytes gives 30 > 20.
    return controls * 10 > content.size();
}

int lineCountOf(const QByteArray &content)
{
    const int terminated = int(content.count('\n'));
    // A last line without LF still counts, so "1\n2" and "1\n2\n" both have 2 lines, and empty
    // content has 0.
    return content.isEmpty() || content.endsWith('\n') ? terminated : terminated + 1;
}

// At most one byte past the limit, so that a stream without a known length still shows
// that it is too large without being read to its end.
QByteArray readBounded(QIODevice &in)
{
    QByteArray content;
    while (content.size() <= MaxFileSize) {
        // Each read asks only for what is left up to MaxFileSize + 1, so the loop ends on either
        // an empty read or crossing the limit.
        const QByteArray chunk = in.read(MaxFileSize + 1 - content.size());
        if (chunk.isEmpty())
            break;
        content += chunk;
    }
    return content;
}

} // namespace

Reading read(QIODevice &in, const Entries &start)
{
    Reading reading;
    reading.entries = start;
    if (!in.isReadable()) {
        reading.error = in.errorString();
        return reading;
    }
    reading.opened = true;
    Diagnosis &diagnosis = reading.diagnosis;

    // A device of known length that is too large is rejected before anything is read, and its
    // remaining size is recorded.
    if (!in.isSequential() && in.size() - in.pos() > MaxFileSize) {
        diagnosis.size = in.size() - in.pos();
        diagnosis.oversized = true;
        return reading;
    }
    QByteArray content = readBounded(in);
    diagnosis.size = content.size();
    // Oversized content returns with the entries still equal to start and no lines diagnosed.
    if (content.size() > MaxFileSize) {
        diagnosis.oversized = true;
        return reading;
    }

    diagnosis.looksBinary = looksBinary(content);
    diagnosis.lineCount = lineCountOf(content);
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    // linesRead counts only lines that set their entry, including those set to a value that is not
    // a plain byte.
    readLines(buffer, reading.entries, [&diagnosis](const LineOutcome &line) {
        if (!line.setsEntry) {
            diagnosis.skipped.add(line.lineNumber);
            return;
        }
        ++diagnosis.linesRead;
        if (!line.plainByte)
            diagnosis.notPlainBytes.add(line.lineNumber);
    });
    return reading;
}

Reading readFile(const QString &fileName, const Entries &start)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Reading reading;
        reading.entries = start;
        reading.error = file.errorString();
        return reading;
    }
    return read(file, start);
}

} // namespace BootScreen
