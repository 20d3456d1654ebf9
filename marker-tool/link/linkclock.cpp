/*
 * Backs LinkClock::steady() with std::chrono::steady_clock: it reads real nanoseconds and puts the
 * calling thread to sleep for real.
 */
#include "linkclock.h"

#include <chrono>
#include <thread>

namespace {

class SteadyClock : public LinkClock
{
public:
    qint64 nowNs() const override
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepNs(qint64 ns) override
    {
        if (ns > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }
};

} // namespace

LinkClock &LinkClock::steady()
{
    // A function-local static, so every caller gets the same instance, built once on first use.
    static SteadyClock clock;
    return clock;
}
