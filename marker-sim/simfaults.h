#pragma once

#include <QList>
#include <QtGlobal>

// Misbehaviour to inject, reproducibly from a seed. Byte faults act on either direction of the
// line, each at its own rate; the others on how the bootloader answers.
struct SimFaults
{
    // How the bootloader answers a ReadFlashCrc whose start lies off the erase-block grid:
    // like any other (Served), not at all (Silent), one block value short (Short), or counted
    // from the start of the erase block that holds it (FromBlockStart: a bootloader that
    // computes such a request its own way).
    enum class OffGridCrc { Served, Silent, Short, FromBlockStart };

    quint32 seed = 1;
    // Per byte the target sends.
    double corruptRate = 0.0; // replaced by another value
    double dropRate = 0.0;    // lost
    double insertRate = 0.0;  // a random byte follows it
    // Per byte the host sends, before the bootloader sees it.
    double hostCorruptRate = 0.0;
    double hostDropRate = 0.0;
    double hostInsertRate = 0.0;
    // Per reply: a 0x00 gained right after its start byte, or a leading 0x00 payload byte lost.
    // The packet CRC starts from 0, so neither changes it: only the length tells.
    double zeroAfterStxInsertRate = 0.0;
    double zeroAfterStxDropRate = 0.0;
    // Per reply: a random byte follows it on the line, before the next reply.
    double strayRate = 0.0;
    // Replies held back by lateReplyMs (past any time-out a tool uses): the 1-based request
    // numbers listed, and each other reply at lateRate.
    QList<int> lateRequests;
    double lateRate = 0.0;
    int lateReplyMs = 3000;

    int silentStx = 0;        // the first N autobaud STX bytes go unanswered
    int stallAfter = -1;      // after K answered requests the bootloader hangs until reset
    bool stallForGood = false; // the hang outlasts every reset: nothing answers, not even autobaud
    QList<int> muteRequests;  // 1-based request numbers executed but left without a reply
    OffGridCrc offGridCrc = OffGridCrc::Served;

    bool any() const
    {
        return corruptRate > 0 || dropRate > 0 || insertRate > 0 || hostCorruptRate > 0 || hostDropRate > 0
            || hostInsertRate > 0 || zeroAfterStxInsertRate > 0 || zeroAfterStxDropRate > 0 || strayRate > 0
            || !lateRequests.isEmpty() || lateRate > 0 || silentStx > 0 || stallAfter >= 0
            || !muteRequests.isEmpty() || offGridCrc != OffGridCrc::Served;
    }
};
