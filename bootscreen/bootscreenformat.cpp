#include "bootscreenformat.h"

#include <QIODevice>

#include <algorithm>

namespace BootScreen {

QPoint cellOf(int byteIndex, int bit)
{
    const int page = byteIndex / ColumnsPerPage;
    const int column = byteIndex % ColumnsPerPage;
    return {CellColumns - 1 - (BitsPerByte * page + bit), column};
}

BitPosition bitOf(QPoint cell)
{
    const int fromRight = CellColumns - 1 - cell.x();
    const int page = fromRight / BitsPerByte;
    return {page * ColumnsPerPage + cell.y(), fromRight % BitsPerByte};
}

QByteArray toText(const Entries &entries, LineEnd lineEnd)
{
    const char *const end = lineEnd == LineEnd::CrLf ? "\r\n" : "\n";
    QByteArray text;
    text.reserve(ByteCount * 5);
    for (int value : entries) {
        text += QByteArray::number(value);
        text += end;
    }
    return text;
}

QByteArray toBytes(const Entries &entries)
{
    QByteArray bytes(ByteCount, Qt::Uninitialized);
    for (int k = 0; k < ByteCount; ++k)
        bytes[k] = char(entries[k] & 0xFF);
    return bytes;
}

namespace {

// What a line decides, without keeping more of it than the rule can use.
struct LineHead {
    QByteArray head;       // the first few characters, CR before LF already dropped
    qint64 length = 0;     // characters before the LF
    bool terminated = false;
};

constexpr qint64 HeadKept = 4;

LineHead readLineHead(QIODevice &in)
{
    LineHead line;
    char chunk[16 * 1024];
    char lastChar = 0;
    while (true) {
        const qint64 got = in.readLine(chunk, sizeof chunk);
        if (got <= 0)
            break;
        qint64 contentLength = got;
        if (chunk[got - 1] == '\n') {
            line.terminated = true;
            --contentLength;
        }
        if (line.head.size() < HeadKept)
            line.head.append(chunk, qMin(contentLength, HeadKept - line.head.size()));
        line.length += contentLength;
        if (contentLength > 0)
            lastChar = chunk[contentLength - 1];
        if (line.terminated)
            break;
    }
    if (line.terminated && line.length > 0 && lastChar == '\r') {
        --line.length;
        if (line.head.size() > line.length)
            line.head.truncate(line.length);
    }
    return line;
}

bool allDigits(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void readLines(QIODevice &in, Entries &entries, const LineObserver &observe)
{
    for (int k = 0; k < ByteCount; ++k) {
        if (in.atEnd())
            return;
        const LineHead line = readLineHead(in);
        LineOutcome outcome{k + 1, false, false};
        if (line.terminated && line.length >= 1 && line.length <= 3) {
            // Qt's conversion stops at a NUL, which would read "1\0" as 1; it is no number.
            bool ok = false;
            const int value = line.head.contains('\0') ? 0 : line.head.toInt(&ok, 10);
            entries[k] = ok ? value : 0;
            outcome.setsEntry = true;
            outcome.plainByte = ok && allDigits(line.head) && value <= 255;
        }
        if (observe)
            observe(outcome);
    }
}

} // namespace BootScreen
