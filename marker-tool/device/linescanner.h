#pragma once

#include <QtGlobal>

#include <vector>

class QIODevice;

// Hands out the lines of a device one by one from a reused buffer, without a copy per line
// and with memory bounded however long a line is. Line ends are "\n"; a "\r" before it stays
// part of the line for the caller to strip.
class LineScanner
{
public:
    enum Status {
        Line,      // a whole line
        LongLine,  // only the first maxLine characters of a longer line; the rest is skipped
        End,
        ReadError,
    };

    LineScanner(QIODevice &device, qsizetype maxLine);

    Status next(const char **line, qsizetype *length);
    // 1-based number of the line last handed out.
    int lineNumber() const { return m_lineNumber; }

private:
    bool fill();
    bool skipRestOfLine();

    QIODevice &m_device;
    qsizetype m_maxLine;
    std::vector<char> m_buffer;
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    bool m_atEnd = false;
    bool m_readError = false;
    bool m_skipping = false;
    int m_lineNumber = 0;
};
