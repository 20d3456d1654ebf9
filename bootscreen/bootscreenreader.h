#pragma once

// Reads a boot screen file and says what kind of file it was, so that each caller can
// apply its own rules: the editor refuses what is no boot screen and warns about a wrong
// line count, the download takes whatever lines it can and never fails on a bad one.

#include "bootscreenformat.h"

#include <QList>
#include <QString>

namespace BootScreen {

// A boot screen file is at most 512 lines of "255\r\n"; anything this large is something else.
inline constexpr qint64 MaxFileSize = 64 * 1024;

// Lines (1-based) that share one kind of trouble: how many, and the first few to name.
struct LineList {
    static constexpr int NamedAtMost = 5;
    int count = 0;
    QList<int> first;

    void add(int lineNumber);
    friend bool operator==(const LineList &, const LineList &) = default;
};

struct Diagnosis {
    // Bytes in the file. An oversized stream of unknown length counts only the bytes seen
    // before reading stopped (just over MaxFileSize).
    qint64 size = 0;
    // Over MaxFileSize: refused before its content was read; the entries are untouched
    // and nothing below is known.
    bool oversized = false;
    // NUL bytes, or control characters (other than TAB, CR, LF) in more than one byte in ten.
    bool looksBinary = false;
    // LFs, plus one for text after the last LF.
    int lineCount = 0;
    // Lines among the first 512 that set their entry.
    int linesRead = 0;
    // Lines among the first 512 that left their entry as it was (empty, four or more
    // characters, a last line without LF).
    LineList skipped;
    // Lines that set their entry but held no plain byte value: not a number (read as 0),
    // a sign, or over 255 (kept as read; only the low 8 bits reach the screen).
    LineList notPlainBytes;

    bool isEmpty() const { return size == 0; }
    bool isShort() const { return !oversized && lineCount < ByteCount; }
    bool isLong() const { return lineCount > ByteCount; }
    // False for what no reader should take for a boot screen, whatever its lines say.
    bool looksLikeBootScreen() const { return !oversized && !isEmpty() && !looksBinary; }
    // What the editor writes (with either line end): 512 lines, each a byte value.
    bool isWellFormed() const
    {
        return looksLikeBootScreen() && lineCount == ByteCount && skipped.count == 0
            && notPlainBytes.count == 0;
    }
};

struct Reading {
    bool opened = false;
    QString error;        // why the file could not be read, when not opened
    Entries entries{};    // the starting entries with the file's lines applied
    Diagnosis diagnosis;
};

// Applies the lines of `in` (open for reading, at most MaxFileSize bytes are read) to a
// copy of `start`: lines the file lacks or skips leave the starting entries in place.
Reading read(QIODevice &in, const Entries &start);
Reading readFile(const QString &fileName, const Entries &start);

} // namespace BootScreen
