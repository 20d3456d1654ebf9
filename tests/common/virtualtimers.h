#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

class VirtualClock;

// Timed steps on a virtual clock, each run at the time it falls due; the event loop turns
// before each, as it would between timers. Stands in for the event loop's single-shot timers
// wherever the code under test takes a schedule function.
class VirtualTimers
{
public:
    using Schedule = std::function<void(int delayMs, std::function<void()> work)>;

    explicit VirtualTimers(VirtualClock &clock) : m_clock(clock) {}

    Schedule schedule();
    void after(int delayMs, std::function<void()> work);
    void runAll();
    bool idle() const { return m_calls.isEmpty(); }

private:
    struct Call
    {
        qint64 dueNs;
        quint64 order;
        std::function<void()> work;
    };
    VirtualClock &m_clock;
    QList<Call> m_calls;
    quint64 m_next = 0;
};
