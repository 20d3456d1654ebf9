#pragma once

#include <QList>
#include <QtGlobal>

// Misbehaviour to inject, reproducibly from a seed. Byte faults act on what the target sends;
// the others on how its bootloader answers.
struct SimFaults
{
    quint32 seed = 1;
    double corruptRate = 0.0; // per sent byte: replaced by another value
    double dropRate = 0.0;    // per sent byte: lost
    double insertRate = 0.0;  // per sent byte: a random byte follows it
    int silentStx = 0;        // the first N autobaud STX bytes go unanswered
    int stallAfter = -1;      // after K answered requests the bootloader hangs until reset
    QList<int> muteRequests;  // 1-based request numbers executed but left without a reply

    bool any() const
    {
        return corruptRate > 0 || dropRate > 0 || insertRate > 0 || silentStx > 0 || stallAfter >= 0
            || !muteRequests.isEmpty();
    }
};
