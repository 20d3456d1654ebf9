/*
 * Feeds a test peer's input from its reply queue: each write moves the next canned reply into the
 * input. Reads and waits drain that input, and move the virtual clock on by their time-out when it
 * is empty.
 */
#include "cannedline.h"

#include <QString>

QString CannedLine::portName() const
{
    return QStringLiteral("canned");
}

QByteArray CannedLine::read(qint64 n)
{
    // With nothing queued, virtual time jumps by the whole read time-out, and an empty array comes
    // back.
    if (m_input.isEmpty())
        m_clock.sleepNs(qint64(m_readTimeoutMs) * 1000000);
    const QByteArray out = m_input.left(n);
    m_input.remove(0, out.size());
    return out;
}

bool CannedLine::peek(char *byte)
{
    if (m_input.isEmpty())
        return false;
    *byte = m_input.at(0);
    return true;
}

qint64 CannedLine::write(const QByteArray &data)
{
    ++writes;
    // The write is counted even when no reply is left.
    if (!replies.isEmpty()) {
        const QByteArray reply = replies.dequeue();
        m_input += reply;
        if (delivered)
            *delivered += reply;
    }
    return data.size();
}

bool CannedLine::waitForReadyRead(int ms)
{
    if (m_input.isEmpty())
        m_clock.sleepNs(qint64(ms) * 1000000);
    return !m_input.isEmpty();
}
