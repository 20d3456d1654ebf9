/*
 * Implements a mutex-guarded byte queue. append adds bytes up to Capacity and wakes any waiters.
 * read, peek and waitForData consume or inspect bytes from a read offset that is compacted lazily.
 */
#include "receivebuffer.h"

#include <QDeadlineTimer>

#include <algorithm>

qsizetype ReceiveBuffer::append(const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    // Room is what Capacity leaves after the unread bytes. For example, with 1048570 bytes waiting
    // and 10 arriving, 5 are taken and 5 are reported dropped.
    const qsizetype room = std::max<qsizetype>(0, Capacity - waitingLocked());
    const qsizetype taken = std::min(room, data.size());
    if (taken > 0) {
        // Compacts only once the consumed prefix reaches half the storage, so the cost of the
        // remove is spread over many reads.
        if (m_readPos > 0 && m_readPos >= m_data.size() / 2) {
            m_data.remove(0, m_readPos);
            m_readPos = 0;
        }
        m_data.append(data.constData(), taken);
        m_arrived.wakeAll();
    }
    return data.size() - taken;
}

qsizetype ReceiveBuffer::size() const
{
    QMutexLocker lock(&m_mutex);
    return waitingLocked();
}

QByteArray ReceiveBuffer::read(qsizetype n, int timeoutMs)
{
    // A negative time-out counts as zero, so the wait ends at once and read returns whatever is
    // already there.
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QMutexLocker lock(&m_mutex);
    while (waitingLocked() < n && !deadline.hasExpired())
        m_arrived.wait(&m_mutex, deadline);
    const qsizetype count = std::min(n, waitingLocked());
    QByteArray out = m_data.mid(m_readPos, count);
    m_readPos += count;
    // Once everything has been read, the buffer resets to empty so the storage does not keep the
    // consumed bytes.
    if (m_readPos == m_data.size()) {
        m_data.clear();
        m_readPos = 0;
    }
    return out;
}

bool ReceiveBuffer::peek(char *byte) const
{
    QMutexLocker lock(&m_mutex);
    if (waitingLocked() <= 0)
        return false;
    *byte = m_data.at(m_readPos);
    return true;
}

void ReceiveBuffer::clear()
{
    QMutexLocker lock(&m_mutex);
    m_data.clear();
    m_readPos = 0;
}

bool ReceiveBuffer::waitForData(int timeoutMs)
{
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QMutexLocker lock(&m_mutex);
    while (waitingLocked() <= 0 && !deadline.hasExpired())
        m_arrived.wait(&m_mutex, deadline);
    return waitingLocked() > 0;
}
