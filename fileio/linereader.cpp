/*
 * Keeps one buffer whose unread bytes lie between m_begin and m_end: next() searches it for a line
 * feed, and fill() moves the unread rest to the front and reads more behind it. A line still
 * without a line end once more than maxLine bytes are buffered is cut off there, and m_skipping
 * makes the following next() call discard up to its line feed first.
 */
#include "linereader.h"

#include <QIODevice>

#include <cstring>

namespace {
constexpr qsizetype ChunkSize = 256 * 1024;
}

// At least twice maxLine: at most maxLine unread bytes are kept before a fill, so each fill still
// has room for maxLine more.
LineReader::LineReader(QIODevice &device, qsizetype maxLine)
    : m_device(device)
    , m_maxLine(maxLine)
    , m_capacity(qMax(ChunkSize, 2 * maxLine))
    , m_buffer(new char[size_t(m_capacity)])
{
}

LineReader::~LineReader() = default;

// Moves the unread rest to the front and reads more after it; false at the end or on error.
bool LineReader::fill()
{
    if (m_atEnd)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    const qint64 got = m_device.read(m_buffer.get() + m_end, qint64(m_capacity) - m_end);
    if (got < 0) {
        m_readError = true;
        m_atEnd = true;
        return false;
    }
    // A read of nothing counts as the end; m_atEnd makes every later fill() return false without
    // reading.
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    m_end += got;
    return true;
}

bool LineReader::skipRestOfLine()
{
    for (;;) {
        const char *start = m_buffer.get() + m_begin;
        const void *newline = std::memchr(start, '\n', size_t(m_end - m_begin));
        if (newline) {
            m_begin += static_cast<const char *>(newline) - start + 1;
            m_skipping = false;
            return true;
        }
        // No line end in what is buffered: all of it belongs to the skipped line and is dropped
        // before reading more.
        m_begin = m_end = 0;
        if (!fill())
            return false;
    }
}

LineReader::Status LineReader::next(const char **line, qsizetype *length)
{
    m_lineEnded = false;
    if (m_skipping && !skipRestOfLine())
        return m_readError ? ReadError : End;

    qsizetype searched = 0; // bytes of the current line already known to hold no line end
    for (;;) {
        char *start = m_buffer.get() + m_begin;
        const qsizetype available = m_end - m_begin;
        const void *newline = std::memchr(start + searched, '\n', size_t(available - searched));
        if (newline) {
            const qsizetype lineLength = static_cast<const char *>(newline) - start;
            ++m_lineNumber;
            m_begin += lineLength + 1;
            *line = start;
            // The line end was found but lies too far: the caller gets maxLine characters, and
            // m_begin is already past the line feed, so nothing is left to skip.
            if (lineLength > m_maxLine) {
                *length = m_maxLine;
                return LongLine;
            }
            m_lineEnded = true;
            *length = lineLength > 0 && start[lineLength - 1] == '\r' ? lineLength - 1 : lineLength;
            return Line;
        }
        searched = available;
        if (available > m_maxLine) {
            ++m_lineNumber;
            *line = start;
            *length = m_maxLine;
            m_skipping = true;
            // The caller reads the first characters before the next call refills the buffer.
            m_begin = m_end;
            return LongLine;
        }
        if (!fill()) {
            if (m_readError)
                return ReadError;
            if (m_end > m_begin) { // a last line without a line end
                ++m_lineNumber;
                *line = m_buffer.get() + m_begin;
                *length = m_end - m_begin;
                m_begin = m_end;
                return Line;
            }
            return End;
        }
    }
}

LineReader::Status LineReader::next(QByteArrayView *line)
{
    const char *text = nullptr;
    qsizetype length = 0;
    const Status status = next(&text, &length);
    *line = status == Line || status == LongLine ? QByteArrayView(text, length) : QByteArrayView();
    return status;
}
