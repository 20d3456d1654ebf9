/*
 * Keeps calls on a virtual clock and runs them in order of due time, with ties run in the order
 * they were scheduled.
 */
#include "virtualtimers.h"

#include "linkclock.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

VirtualTimers::Schedule VirtualTimers::schedule()
{
    return [this](int delayMs, std::function<void()> work) { after(delayMs, std::move(work)); };
}

void VirtualTimers::after(int delayMs, std::function<void()> work)
{
    // m_next only grows, so two calls due at the same nanosecond keep their scheduling order.
    m_calls.append({m_clock.nowNs() + qint64(delayMs) * 1'000'000, m_next++, std::move(work)});
}

void VirtualTimers::runAll()
{
    // Calls scheduled by a running call join the list and run in this same loop; the event loop
    // turns before each call.
    while (!m_calls.isEmpty()) {
        QCoreApplication::processEvents();
        const auto first = std::min_element(m_calls.begin(), m_calls.end(),
                                            [](const Call &a, const Call &b) {
                                                return std::pair(a.dueNs, a.order)
                                                    < std::pair(b.dueNs, b.order);
                                            });
        // Taken out of the list before it runs, because the work may schedule more calls and
        // change the list.
        Call call = std::move(*first);
        m_calls.erase(first);
        // The clock jumps to the call's due time, so work that reads the clock sees its own
        // moment.
        m_clock.advanceTo(call.dueNs);
        call.work();
    }
    QCoreApplication::processEvents();
}
