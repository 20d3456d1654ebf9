/*
 * Keeps one request kind's packet size in whole units between its bounds. A failure halves it. A
 * success doubles it, but after any failure only each sixteenth success in a row does.
 */
#include "packetsize.h"

#include <algorithm>

void PacketSize::fit(qint64 smallest, qint64 largest, qint64 unit)
{
    unit = std::max<qint64>(unit, 1);
    const qint64 top = std::max(largest - largest % unit, unit);
    // Smallest 100, largest 1000 and unit 64 give bottom 128 and top 960.
    const qint64 bottom = std::min(std::max((smallest + unit - 1) / unit * unit, unit), top);
    if (unit == m_unit && top == m_largest && bottom == m_smallest)
        return;
    m_unit = unit;
    m_largest = top;
    m_smallest = bottom;
    m_bytes = bottom;
    m_successes = 0;
    m_failedBefore = false;
}

void PacketSize::failed(qint64 requestBytes)
{
    m_successes = 0;
    m_failedBefore = true;
    const qint64 half = std::min(m_bytes, requestBytes) / 2;
    // At 512 bytes, a failed 300-byte request with unit 64 leaves 128.
    m_bytes = std::max(m_smallest, half - half % m_unit);
}

void PacketSize::succeeded()
{
    if (m_failedBefore && ++m_successes < GrowAfterSuccesses)
        return;
    m_successes = 0;
    m_bytes = std::min(m_largest, m_bytes * 2);
}
