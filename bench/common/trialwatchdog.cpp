#include "trialwatchdog.h"

#include "linkclock.h"

namespace CampaignCommon {

void TrialWatch::check()
{
    if (m_clock.nowNs() > m_bounds.virtualNs)
        throw TrialHung{QStringLiteral("still running after %1 s of line time")
                            .arg(m_clock.nowNs() / 1000000000)};
    if (++m_calls > m_bounds.calls)
        throw TrialHung{QStringLiteral("%1 calls on the line at %2 ms of line time")
                            .arg(m_calls)
                            .arg(m_clock.nowMs())};
}

} // namespace CampaignCommon
