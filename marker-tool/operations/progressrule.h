#pragma once

#include "result.h"

#include <QtGlobal>

// When an operation on a noisy line stops asking. It keeps going as long as its requests get
// through, however many fail on the way, and gives up only after GiveUpFailures failed
// exchanges in a row at the smallest packet size, or after GiveUpWithoutProgressMs without a
// single request getting through. Time-outs in a row at the smallest size mean that nothing
// answers at all: the bootloader has stalled and is reset (the stall recovery) before anything
// is given up.
class ProgressRule
{
public:
    // A line so bad that sixteen of the smallest requests fail in a row cannot carry an update;
    // on a line that merely drops one byte in a thousand it happens about once in ten thousand
    // requests of the largest write block.
    static constexpr int GiveUpFailures = 16;
    // A request that carries data (a write) is lost on a noisy line far more often than a short
    // one (a read request, an erase), so it takes more time-outs in a row to mean a stall:
    // eight lost 512-byte writes in a row happen about once in a thousand at a byte fault rate
    // of 1e-3, four lost read requests about once in ten million.
    static constexpr int RecoverAfterTimeouts = 4;
    static constexpr int RecoverAfterWriteTimeouts = 8;
    // Half a minute: long enough to ride out a cable that is moved, short enough that a person
    // is not left waiting for a marker that is gone.
    static constexpr qint64 GiveUpWithoutProgressMs = 30000;

    enum class Next {
        Retry,
        Recover,
        GiveUp
    };

    // Failures a second asking can mend: the request or its reply was lost, damaged or late. A
    // request that could not be written, an abort or a refused nested exchange cannot.
    static bool mendable(Result result)
    {
        return result == Result::TimedOut || result == Result::BadChecksum
            || result == Result::ReplyLengthMismatch || result == Result::JunkInsteadOfStx;
    }

    // An exchange failed with result, at the smallest size or not; nowMs on the link's clock.
    // recoverAfter: the time-outs in a row at the smallest size that mean a stall.
    Next failed(Result result, bool atSmallest, qint64 nowMs, int recoverAfter);
    // A request got through.
    void progressed();
    // The bootloader was reset: the counts and the time without progress start again.
    void recovered(qint64 nowMs);

private:
    int m_failuresAtSmallest = 0;
    int m_timeoutsAtSmallest = 0;
    qint64 m_failingSinceMs = -1;
};
