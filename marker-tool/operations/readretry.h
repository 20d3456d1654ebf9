#pragma once

#include "result.h"

#include <QtGlobal>

// A noisy cable should slow the work down, not end it. Requests that change nothing on the
// marker (reads of program memory, EEPROM, configuration, block CRCs) are simply asked again
// when their reply fails; after a failed large reply the rest of a read asks for smaller ones,
// since the chance of a reply getting through falls with its length.
namespace ReadRetry {

// Retries after the first attempt, as the link's own exchanges count them.
constexpr int Retries = 4;
// A failed reply longer than this halves the chunk for the rest of the read, down to this.
constexpr qint32 ShrinkFloorBytes = 256;

// Failures a second asking can mend: the reply was lost, damaged or late. A request that
// could not be written, an abort or a refused nested exchange cannot.
inline bool mendable(Result result)
{
    return result == Result::TimedOut || result == Result::BadChecksum
        || result == Result::ReplyLengthMismatch || result == Result::JunkInsteadOfStx;
}

// The chunk limit after a failed reply of replyBytes, given the current limit: halved, in
// whole words of wordBytes, never below the floor (nor below one word). Unchanged for a reply
// no longer than the floor.
inline qint32 shrunkLimit(qint32 limit, quint32 replyBytes, quint32 wordBytes)
{
    if (replyBytes <= quint32(ShrinkFloorBytes))
        return limit;
    const qint32 word = qint32(qMax(wordBytes, 1u));
    const qint32 floor = qMax(word, ShrinkFloorBytes - ShrinkFloorBytes % word);
    const qint32 half = qMin<qint64>(limit, replyBytes) / 2;
    return qMax(floor, half - half % word);
}

} // namespace ReadRetry
