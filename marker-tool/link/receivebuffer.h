#pragma once

#include <QByteArray>
#include <QMutex>
#include <QWaitCondition>

// Bytes received in the background, waiting for the link. Filled by the reader thread, read by
// the GUI thread; the lock is the buffer's own. Waiting sleeps on a condition, never spins.
class ReceiveBuffer
{
public:
    // Past this many waiting bytes further data is dropped until the buffer is read down.
    static constexpr qsizetype Capacity = 1048575;

    // Returns the number of bytes dropped for lack of room.
    qsizetype append(const QByteArray &data);
    qsizetype size() const;
    // Returns as soon as n bytes wait, else after timeoutMs with what has arrived.
    QByteArray read(qsizetype n, int timeoutMs);
    bool peek(char *byte) const;
    void clear();
    // True as soon as a byte waits; false after timeoutMs without one.
    bool waitForData(int timeoutMs);

private:
    qsizetype waitingLocked() const { return m_data.size() - m_readPos; }

    mutable QMutex m_mutex;
    QWaitCondition m_arrived;
    QByteArray m_data;
    // Reads advance an offset, so byte-by-byte reads of a large buffer stay linear.
    qsizetype m_readPos = 0;
};
