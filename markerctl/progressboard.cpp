/*
 * Keeps one status line per port at the bottom of a terminal, with messages scrolling above it.
 * Each sink has its own pending buffer. take splits that buffer into whole lines, which become
 * messages, and a trailing carriage-return segment, which becomes the bar. message and setLine
 * redraw under the mutex. m_drawn tells them whether the cursor must first go back up over the
 * lines drawn last time.
 */
#include "progressboard.h"

#include <QMutexLocker>

#include <memory>

namespace {
const QString Up = QStringLiteral("\x1b[%1A");
const QString ClearLine = QStringLiteral("\r\x1b[2K");
} // namespace

// Each non-printable character becomes '?', so the length never changes; the column widths in the
// summary table rely on this.
QString printableName(QString name)
{
    for (QChar &c : name) {
        if (!c.isPrint())
            c = u'?';
    }
    return name;
}

ProgressBoard::ProgressBoard(const QStringList &ports, std::function<void(const QString &)> write)
    : m_write(std::move(write))
{
    for (const QString &port : ports) {
        m_ports << printableName(port);
        m_lines << QString();
    }
}

std::function<void(const QString &)> ProgressBoard::sink(int index)
{
    // One pending buffer per sink, shared by every copy of the returned function.
    auto pending = std::make_shared<QString>();
    return [this, index, pending](const QString &text) { take(index, *pending, text); };
}

void ProgressBoard::take(int index, QString &pending, const QString &text)
{
    pending += text;
    // A bar that gives way to a message ("\r   \r") leaves the marker's line as it was.
    for (;;) {
        const qsizetype lineEnd = pending.indexOf(u'\n');
        // Finds the last '\r' before the line feed, or anywhere in the buffer when there is none.
        // Example: "50%\r60%" with no line feed sets the bar to "60%".
        const qsizetype barStart = pending.lastIndexOf(u'\r', lineEnd < 0 ? -1 : lineEnd);
        if (lineEnd < 0) {
            if (barStart >= 0) {
                const QString bar = printableName(pending.mid(barStart + 1).trimmed());
                if (!bar.isEmpty())
                    setLine(index, bar);
                // Once a bar is found, all pending text is consumed. Text with neither '\r' nor
                // '\n' waits for more.
                pending.clear();
            }
            return;
        }
        // Status texts may quote a port name too.
        const QString line = printableName(pending.left(lineEnd).section(u'\r', -1).trimmed());
        pending.remove(0, lineEnd + 1);
        if (!line.isEmpty())
            message(index, line);
    }
}

QString ProgressBoard::board() const
{
    QString text;
    if (m_drawn)
        text += Up.arg(m_ports.size());
    for (qsizetype i = 0; i < m_ports.size(); ++i)
        text += ClearLine + u'[' + m_ports.at(i) + QStringLiteral("] ") + m_lines.at(i) + u'\n';
    return text;
}

void ProgressBoard::message(int index, const QString &line)
{
    const QMutexLocker lock(&m_mutex);
    QString text;
    if (m_drawn)
        text += Up.arg(m_ports.size());
    text += ClearLine + u'[' + m_ports.at(index) + QStringLiteral("] ") + line + u'\n';
    // The message line has overwritten the board's first line, so the board is drawn fresh below
    // it without moving up again. Example: with 3 ports, go up 3, write the message, then write 3
    // board lines.
    m_drawn = false;
    m_write(text + board());
    m_drawn = true;
}

void ProgressBoard::setLine(int index, const QString &bar)
{
    const QMutexLocker lock(&m_mutex);
    // An unchanged bar is not redrawn, which saves terminal output.
    if (m_lines.at(index) == bar)
        return;
    m_lines[index] = bar;
    m_write(board());
    m_drawn = true;
}
