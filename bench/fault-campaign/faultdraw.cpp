/*
 * Draws one trial's simulator faults from its random generator, under two process-wide switches
 * set before workers fork. One is a fixed byte rate that skips the reply faults; the other is a
 * clean line that discards every fault except the seed.
 */
#include "faultdraw.h"

#include <QtMath>

namespace Campaign {

namespace {
// Set once, before the worker processes are forked.
double s_fixedRate = 0.0;
bool s_clean = false;
} // namespace

void setCleanLine(bool clean)
{
    s_clean = clean;
}

void setByteFaultsOnly(double rate)
{
    s_fixedRate = rate;
}

double byteFaultsOnlyRate()
{
    return s_fixedRate;
}

double drawRate(QRandomGenerator &random)
{
    // Drawn even when a fixed rate is set, so the generator advances the same way in either mode.
    // A draw of 0.5 gives 10^-3.5, about 3.2e-4.
    const double drawn = qPow(10.0, -5.0 + 3.0 * random.generateDouble());
    return s_fixedRate > 0 ? s_fixedRate : drawn;
}

namespace {

SimFaults drawnFaults(QRandomGenerator &random, double rate, quint32 seed, int firstRequest,
                      RequestSpan span)
{
    SimFaults f;
    f.seed = seed;
    // The rate is split into thirds across corruption, loss and insertion on each direction, so
    // each direction carries the whole rate.
    f.corruptRate = f.dropRate = f.insertRate = rate / 3;
    f.hostCorruptRate = f.hostDropRate = f.hostInsertRate = rate / 3;
    // Returns before any reply-fault draw, leaving those faults at their defaults.
    if (s_fixedRate > 0)
        return f;

    // Twenty times the byte rate, capped at 0.2: a byte rate of 1e-3 gives 0.02, and 1e-2 gives
    // 0.2.
    const double perReply = qMin(0.2, rate * 20);
    const auto sometimes = [&] { return random.bounded(4) == 0; };
    if (sometimes())
        f.zeroAfterStxInsertRate = perReply;
    if (sometimes())
        f.zeroAfterStxDropRate = perReply;
    if (sometimes())
        f.strayRate = perReply;
    if (sometimes())
        f.lateRate = perReply;
    // Request numbers fall in firstRequest+1 through firstRequest+span.withheld.
    if (sometimes())
        f.lateRequests.append(firstRequest + 1 + int(random.bounded(quint32(span.withheld))));
    if (sometimes())
        f.muteRequests.append(firstRequest + 1 + int(random.bounded(quint32(span.withheld))));
    if (sometimes())
        f.silentStx = 1 + int(random.bounded(3));
    // About one trial in ten stalls, after a request from firstRequest through
    // firstRequest+span.stall-1.
    if (random.bounded(10) == 0)
        f.stallAfter = firstRequest + int(random.bounded(quint32(span.stall)));
    return f;
}

} // namespace

SimFaults drawFaults(QRandomGenerator &random, double rate, quint32 seed, int firstRequest,
                     RequestSpan span)
{
    const SimFaults drawn = drawnFaults(random, rate, seed, firstRequest, span);
    if (!s_clean)
        return drawn;
    // The draws are made all the same, so that what follows them is the faulty trial's.
    SimFaults clean;
    // Only the seed carries over; every other field keeps the SimFaults default.
    clean.seed = seed;
    return clean;
}

} // namespace Campaign
