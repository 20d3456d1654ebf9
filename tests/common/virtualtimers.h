#pragma once

#include "linkclock.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <functional>
#include <utility>

// Timed steps on a virtual clock, each run at the time it falls due; the event loop turns
// before each, as it would between timers. Stands in for the event loop's single-shot timers
// wherever the code under test takes a schedule function.
class VirtualTimers
{
public:
    using Schedule = std::function<void(int delayMs, std::function<void()> work)>;

    explicit VirtualTimers(VirtualClock &clock) : m_clock(clock) {}

    Schedule schedule()
    {
        return [this](int delayMs, std::function<void()> work) { after(delayMs, std::move(work)); };
    }
    void after(int delayMs, std::function<void()> work)
    {
        m_calls.append({m_clock.nowNs() + qint64(delayMs) * 1'000'000, m_next++, std::move(work)});
    }
    void runAll()
    {
        while (!m_calls.isEmpty()) {
            QCoreApplication::processEvents();
            const auto first = std::min_element(m_calls.begin(), m_calls.end(),
                                                [](const Call &a, const Call &b) {
                                                    return std::pair(a.dueNs, a.order)
                                                        < std::pair(b.dueNs, b.order);
                                                });
            Call call = std::move(*first);
            m_calls.erase(first);
            m_clock.advanceTo(call.dueNs);
            call.work();
        }
        QCoreApplication::processEvents();
    }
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
