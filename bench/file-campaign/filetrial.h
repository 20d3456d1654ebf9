#pragma once

#include "trialwatchdog.h"

#include <QString>
#include <QtGlobal>

// One seeded trial of the file campaign: a marker's board in the in-process simulator on a
// virtual clock, connected as markerctl or the window would, one file made from the seed (the
// sample firmware as HEX or firmware file, a settings file, a boot screen) damaged in seeded
// ways, the workflow that takes such a file, and the class its outcome falls in. The same kind
// and seed always give the same file and the same trial.
namespace FileCampaign {

enum class Kind { FirmwareHex, FirmwareTff, Settings, BootScreen };
constexpr int KindCount = 4;
QString kindName(Kind kind);

enum class Class {
    Exact,        // accepted, and the marker holds what the rules say
    Refused,      // refused before anything reached the marker
    RefusedValid, // the same, for a file the rules accept (counted, never a failure)
    Changed,      // refused or failed after something reached the marker
    Silent,       // success reported over anything else
    Hang,
    Crash,
    Setup,        // the trial could not start as meant (no clean connect): the campaign's fault
};
constexpr int ClassCount = 8;
QString className(Class c);
// Classes that fail the campaign.
bool isFailure(Class c);

struct Outcome
{
    Class cls = Class::Exact;
    QString cause;  // a fixed text per kind of finding, to group by
    QString detail; // what the file was made of and what went wrong
};

using Watchdog = CampaignCommon::Watchdog;

// The file of a trial as --keep writes it.
QString trialFileName(Kind kind, quint32 seed);
// keepFolder: when set, the trial's file is also written there under trialFileName().
Outcome runFileTrial(Kind kind, quint32 seed, const QString &keepFolder = {},
                     const Watchdog &watchdog = {});

} // namespace FileCampaign
