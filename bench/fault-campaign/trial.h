#pragma once

#include "trialwatchdog.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// One seeded trial of the fault campaign: a marker session over the in-process simulator on a
// virtual clock, faults drawn from the seed on both directions of the line, one action, and
// the class its outcome falls in. The same kind and seed always give the same trial.
namespace Campaign {

// Update: the firmware update, on the marker's board with the sample firmware and on a
// Family24 and a Family32 row with a random firmware, the three in turn by seed.
enum class Kind { Write, Read, Eeprom, Connect, Update };
constexpr int KindCount = 5;
QString kindName(Kind kind);
// What the trial runs on ("board", or the row's family for an update).
QString deviceName(Kind kind, quint32 seed);

enum class Class { Ok, FailedLoud, SilentCorruption, Hang, Crash, BootloaderTouch };
constexpr int ClassCount = 6;
QString className(Class c);

// Which injected faults actually struck during a trial.
enum FaultHit : quint32 {
    HitCorrupt = 1u << 0,
    HitDrop = 1u << 1,
    HitInsert = 1u << 2,
    HitHostCorrupt = 1u << 3,
    HitHostDrop = 1u << 4,
    HitHostInsert = 1u << 5,
    HitZeroGained = 1u << 6,
    HitZeroLost = 1u << 7,
    HitStray = 1u << 8,
    HitLate = 1u << 9,
    HitSilentStx = 1u << 10,
    HitStall = 1u << 11,
    HitMute = 1u << 12,
};
constexpr int FaultHitCount = 13;
QStringList faultHitNames(quint32 hits);

struct Outcome
{
    Class cls = Class::Ok;
    double rate = 0.0;   // the trial's byte fault rate, per byte and direction
    quint32 hits = 0;    // FaultHit bits
    qint64 virtualMs = 0;
    qint64 actionMs = 0; // line time of the action under faults, after its clean start
    QString detail;      // what went wrong, for the report

    static Outcome loud(const QString &what) { return {Class::FailedLoud, 0, 0, 0, 0, what}; }
    static Outcome silent(const QString &what)
    {
        return {Class::SilentCorruption, 0, 0, 0, 0, what};
    }
};

using Watchdog = CampaignCommon::Watchdog;
// Past an hour of line time a trial counts as hung. The link keeps going while its requests get
// through: near a byte rate of 1e-2 an update of the largest rows takes many minutes of it.
inline constexpr Watchdog TrialBounds{60LL * 60 * 1000000000, 200000000};

// The byte fault rate the trial runs at.
double trialRate(Kind kind, quint32 seed);
Outcome runTrial(Kind kind, quint32 seed, const Watchdog &watchdog = TrialBounds);

} // namespace Campaign
