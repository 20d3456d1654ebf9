/*
 * Maps boot screen bytes to screen cells and back. It writes entries out as decimal text or as the
 * raw bytes the marker receives, and it applies a file's lines to entries. readLines goes through
 * LineReader, which keeps only a bounded part of each line. It sets an entry only for a finished
 * line of one to three characters, and it reports every line's outcome to the observer, which the
 * reader uses to build its diagnosis.
 */
#include "bootscreenformat.h"

#include "linereader.h"

#include <QIODevice>

#include <algorithm>

namespace BootScreen {

// Example: byte 130, bit 2 is page 1, column 2, so x = 31 - (8 * 1 + 2) = 21 and y = 2.
QPoint cellOf(int byteIndex, int bit)
{
    const int page = byteIndex / ColumnsPerPage;
    const int column = byteIndex % ColumnsPerPage;
    return {CellColumns - 1 - (BitsPerByte * page + bit), column};
}

BitPosition bitOf(QPoint cell)
{
    // This undoes cellOf: x = 21 gives fromRight 10, so page 1 and bit 2, and y = 2 gives byte 128
    // + 2 = 130.
    const int fromRight = CellColumns - 1 - cell.x();
    const int page = fromRight / BitsPerByte;
    return {page * ColumnsPerPage + cell.y(), fromRight % BitsPerByte};
}

QByteArray toText(const Entries &entries, LineEnd lineEnd)
{
    const char *const end = lineEnd == LineEnd::CrLf ? "\r\n" : "\n";
    QByteArray text;
    // Three digits plus a two-byte line end makes five bytes per entry, enough for every in-range
    // value without growing.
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
    // Only the low 8 bits survive, so an entry of 300 goes out as 44.
    for (int k = 0; k < ByteCount; ++k)
        bytes[k] = char(entries[k] & 0xFF);
    return bytes;
}

namespace {

// The rule looks at lines of up to three characters; longer ones come cut and are skipped.
constexpr qsizetype LongestLineLooked = 16;

bool allDigits(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void readLines(QIODevice &in, Entries &entries, const LineObserver &observe)
{
    LineReader lines(in, LongestLineLooked);
    for (int k = 0; k < ByteCount; ++k) {
        QByteArrayView line;
        const LineReader::Status status = lines.next(&line);
        // At the end of the data or on a read error, the remaining entries keep their values and
        // no outcome is reported for them.
        if (status == LineReader::End || status == LineReader::ReadError)
            return;
        LineOutcome outcome{k + 1, false, false};
        if (status == LineReader::Line && lines.lineEnded() && line.size() >= 1
            && line.size() <= 3) {
            // Qt's conversion stops at a NUL, which would read "1\0" as 1; it is no number.
            const QByteArray head = line.toByteArray();
            bool ok = false;
            // A line holding a NUL or no number still sets its entry, to 0, with ok false.
            const int value = head.contains('\0') ? 0 : head.toInt(&ok, 10);
            entries[k] = ok ? value : 0;
            outcome.setsEntry = true;
            // A sign converts but is not plain: "-1" sets the entry to -1, with setsEntry true and
            // plainByte false.
            outcome.plainByte = ok && allDigits(head) && value <= 255;
        }
        if (observe)
            observe(outcome);
    }
}

} // namespace BootScreen
