#pragma once

#include <QtGlobal>

// How large the next request of one kind may be. A kind starts at its smallest size and doubles
// with every request that gets through until the first one fails, so a clean line reaches full
// size within a few requests, and a noisy one never pays for a huge request that could not get
// through. After that, a failed exchange halves the size, never below the smallest, and a run
// of successes doubles it back, never above the largest: on a noisy cable the requests become
// short enough to arrive whole, and once it is clean again they are back at full size. Sizes
// are whole units (a program word, a write block), in bytes.
class PacketSize
{
public:
    // Exchanges in a row that must succeed before the size doubles again after a failure:
    // enough that a size which fails one time in ten is rarely tried, few enough to regain full
    // size within a few hundred requests.
    static constexpr int GrowAfterSuccesses = 16;

    PacketSize() = default;

    // The bounds of the kind: the smallest is rounded up and the largest down to whole units
    // (at least one). New bounds start again at the smallest; the same bounds keep what was
    // learned.
    void fit(qint64 smallest, qint64 largest, qint64 unit);

    qint64 bytes() const { return m_bytes; }
    qint64 smallest() const { return m_smallest; }
    qint64 largest() const { return m_largest; }
    bool atSmallest() const { return m_bytes <= m_smallest; }

    // A request of requestBytes failed: the next is at most half of it.
    void failed(qint64 requestBytes);
    void succeeded();

private:
    qint64 m_unit = 1;
    qint64 m_smallest = 1;
    qint64 m_largest = 1;
    qint64 m_bytes = 1;
    int m_successes = 0;
    bool m_failedBefore = false;
};
