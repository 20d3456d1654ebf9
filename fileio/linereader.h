#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>

class QIODevice;

// Hands out the lines of a device one by one from a reused buffer, without a copy per line
// and with memory bounded however long a line is: a line longer than maxLine characters comes
// as its first maxLine characters, and the rest of it is passed over without being kept.
//
// Line ends are "\n"; a "\r" right before it is dropped too, as text mode would. A last line
// without a line end is handed out as it stands ("\r" included), and lineEnded() tells it
// apart. The text readers of the project (Intel HEX, settings, firmware, boot screen files)
// all take their lines from here, so they agree on what a line is.
class LineReader
{
public:
    enum Status {
        Line,      // a whole line
        LongLine,  // only the first maxLine characters of a longer line ("\r" counted)
        End,
        ReadError,
    };

    LineReader(QIODevice &device, qsizetype maxLine);
    ~LineReader();

    Status next(const char **line, qsizetype *length);
    Status next(QByteArrayView *line);
    // 1-based number of the line last handed out.
    int lineNumber() const { return m_lineNumber; }
    // The line last handed out ended in a line feed (false for a last line without one and
    // for a long line, whose end was not seen yet).
    bool lineEnded() const { return m_lineEnded; }

    // For callers that can tell from a line's own characters where it ends: the characters
    // read but not handed out yet, from the start of the next line, without reading more.
    // Lines taken from it with takeLine() save next() its search for the line end.
    qsizetype buffered(const char **text) const
    {
        *text = m_buffer.get() + m_begin;
        return m_skipping ? 0 : m_end - m_begin;
    }
    // Hands out the line of length characters at the start of buffered(); the "\n" after it
    // must lie in buffered() as well.
    void takeLine(qsizetype length)
    {
        Q_ASSERT(!m_skipping && length < m_end - m_begin);
        Q_ASSERT(m_buffer[m_begin + length] == '\n');
        m_begin += length + 1;
        ++m_lineNumber;
        m_lineEnded = true;
    }

private:
    bool fill();
    bool skipRestOfLine();

    QIODevice &m_device;
    qsizetype m_maxLine;
    qsizetype m_capacity;
    std::unique_ptr<char[]> m_buffer; // not zeroed: only bytes read are looked at
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    bool m_atEnd = false;
    bool m_readError = false;
    bool m_skipping = false;
    bool m_lineEnded = false;
    int m_lineNumber = 0;
};
