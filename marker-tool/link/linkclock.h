#pragma once

#include <QtGlobal>

// The time the link measures its time-outs and pauses with. A serial line names its clock
// (SerialLine::clock()), so the link and the line always share one: a real port runs on the
// steady clock of the machine; the in-process simulator can run on a VirtualClock, which
// jumps to the next thing that happens instead of sleeping, so a time-out costs no real time.
class LinkClock
{
public:
    virtual ~LinkClock() = default;

    virtual qint64 nowNs() const = 0;
    qint64 nowMs() const { return nowNs() / 1000000; }
    // Lets ns pass without looking at the line (a pause of a line procedure).
    virtual void sleepNs(qint64 ns) = 0;

    // The machine's monotonic clock, shared by every real port.
    static LinkClock &steady();
};

// Time that passes only when someone waits: sleeping moves it on at once, and a line that runs
// on it moves it to the next arrival (or the deadline) when the link waits for data.
// Single-threaded use only.
class VirtualClock : public LinkClock
{
public:
    qint64 nowNs() const override { return m_nowNs; }
    void sleepNs(qint64 ns) override { advanceTo(m_nowNs + qMax<qint64>(ns, 0)); }
    // Time never goes back.
    void advanceTo(qint64 ns) { m_nowNs = qMax(m_nowNs, ns); }

private:
    qint64 m_nowNs = 0;
};

// Measures a span on a link clock, like QElapsedTimer on the real one.
class LinkTimer
{
public:
    explicit LinkTimer(const LinkClock &clock) : m_clock(clock), m_startNs(clock.nowNs()) {}
    void restart() { m_startNs = m_clock.nowNs(); }
    qint64 elapsedNs() const { return m_clock.nowNs() - m_startNs; }
    qint64 elapsedMs() const { return elapsedNs() / 1000000; }

private:
    const LinkClock &m_clock;
    qint64 m_startNs;
};
