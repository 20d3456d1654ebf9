#include "replywait.h"

#include <algorithm>

qint64 ReplyWait::ms(qint64 defaultMs) const
{
    if (m_recentDelayMs < 0)
        return defaultMs;
    const qint64 learned = std::max(MinMs, DelayFactor * m_recentDelayMs);
    return std::min(defaultMs, learned);
}

void ReplyWait::answered(qint64 delayMs)
{
    delayMs = std::max<qint64>(delayMs, 0);
    if (m_recentDelayMs < delayMs)
        m_recentDelayMs = delayMs;
    else
        m_recentDelayMs -= (m_recentDelayMs - delayMs + 7) / 8;
}
