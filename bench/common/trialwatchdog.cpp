/*
 * Measures a trial against its bounds: line time on the shared clock since restart, and calls to
 * overrun since then.
 */
#include "trialwatchdog.h"

#include "linkclock.h"

namespace CampaignCommon {

void TrialWatch::restart()
{
    m_startNs = m_clock.nowNs();
    m_calls = 0;
}

QString TrialWatch::overrun()
{
    const qint64 ranNs = m_clock.nowNs() - m_startNs;
    // Line time is tested first, so a trial past both bounds reports time.
    if (ranNs > m_bounds.virtualNs)
        return QStringLiteral("still running after %1 s of line time").arg(ranNs / 1000000000);
    if (++m_calls > m_bounds.calls)
        return QStringLiteral("%1 calls on the line within %2 ms of line time")
            .arg(m_calls)
            .arg(ranNs / 1000000);
    return {};
}

void TrialWatch::check()
{
    const QString why = overrun();
    if (!why.isEmpty())
        throw TrialHung{why};
}

} // namespace CampaignCommon
