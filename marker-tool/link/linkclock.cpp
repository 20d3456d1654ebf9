#include "linkclock.h"

#include <QThread>

#include <chrono>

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
            QThread::usleep(quint64((ns + 999) / 1000));
    }
};

} // namespace

LinkClock &LinkClock::steady()
{
    static SteadyClock clock;
    return clock;
}
