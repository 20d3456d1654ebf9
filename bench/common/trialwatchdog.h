#pragma once

#include <QString>
#include <QtGlobal>

class LinkClock;

namespace CampaignCommon {

// Bounds past which a trial counts as hung: virtual time, and calls on the line or idle hook
// (a loop that never lets the clock move).
struct Watchdog
{
    qint64 virtualNs = 10LL * 60 * 1000000000; // ten minutes of line time
    quint64 calls = 20000000;
};

// Thrown by the watchdog; unwinds the trial out of whatever loop it is stuck in.
struct TrialHung
{
    QString why;
};

// A trial's watchdog, checked on every call on its line and from the link's idle hook.
class TrialWatch
{
public:
    TrialWatch(const Watchdog &bounds, const LinkClock &clock) : m_bounds(bounds), m_clock(clock) {}

    // The bounds count from now: line time from the clock's present, calls from none.
    void restart();
    // Counts a call; why the clock or the count is past its bound, empty while neither is.
    QString overrun();
    // The same, but throws TrialHung on an overrun.
    void check();

private:
    Watchdog m_bounds;
    const LinkClock &m_clock;
    qint64 m_startNs = 0;
    quint64 m_calls = 0;
};

} // namespace CampaignCommon
