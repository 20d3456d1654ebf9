/*
 * After each failed exchange, picks retry, reset of the bootloader or giving up. It judges by
 * failures at the smallest size and by time since the last progress.
 */
#include "progressrule.h"

ProgressRule::Next ProgressRule::failed(Result result, bool atSmallest, qint64 nowMs,
                                        int recoverAfter)
{
    if (m_failingSinceMs < 0)
        m_failingSinceMs = nowMs;
    // While the size still shrinks the line has not yet had its chance at the smallest size.
    if (atSmallest) {
        ++m_failuresAtSmallest;
        m_timeoutsAtSmallest = result == Result::TimedOut ? m_timeoutsAtSmallest + 1 : 0;
    }
    // This is checked first, so a stall brings a reset even when the give-up limits are also
    // reached.
    if (m_timeoutsAtSmallest >= recoverAfter)
        return Next::Recover;
    if (m_failuresAtSmallest >= GiveUpFailures
        || nowMs - m_failingSinceMs > GiveUpWithoutProgressMs)
        return Next::GiveUp;
    return Next::Retry;
}

void ProgressRule::progressed()
{
    m_failuresAtSmallest = 0;
    m_timeoutsAtSmallest = 0;
    m_failingSinceMs = -1;
}

void ProgressRule::recovered(qint64 nowMs)
{
    m_failuresAtSmallest = 0;
    m_timeoutsAtSmallest = 0;
    // Unlike progressed, this keeps the half-minute clock running, counted from the reset.
    m_failingSinceMs = nowMs;
}
