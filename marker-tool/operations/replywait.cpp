/*
 * Tracks a kind's recent reply delay per unit, jumping up to slower replies and easing down by an
 * eighth of the gap; the wait never exceeds the default.
 */
#include "replywait.h"

#include <algorithm>

qint64 ReplyWait::ms(qint64 defaultMs, qint64 units) const
{
    defaultMs = std::max(defaultMs, MinMs);
    if (m_recentUsPerUnit < 0)
        return defaultMs;
    const qint64 learnedMs =
        (DelayFactor * m_recentUsPerUnit * std::max<qint64>(units, 1) + 999) / 1000;
    return std::min(defaultMs, std::max(MinMs, learnedMs));
}

void ReplyWait::answered(qint64 delayMs, qint64 units)
{
    // A 40 ms reply for 4 units gives 10000 µs per unit.
    const qint64 perUnitUs = std::max<qint64>(delayMs, 0) * 1000 / std::max<qint64>(units, 1);
    if (m_recentUsPerUnit < perUnitUs)
        m_recentUsPerUnit = perUnitUs;
    else
        m_recentUsPerUnit -= (m_recentUsPerUnit - perUnitUs + 7) / 8;
}
