#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One seeded run of the person campaign: the window of marker-tool offscreen on the marker's
// board in the in-process simulator, and a person who does a drawn sequence of steps through
// it (edits by keys and by the wheel, Sync, Save and Load Settings, a boot screen, Update
// Software with each answer, Cancel and Abort, the cable, the Options dialog, closing). An
// oracle written from the rules tracks what the marker must hold and what the window may say,
// and every step is held against it. The same seed and settings always give the same run.
namespace PersonCampaign {

enum class Class {
    Ok,       // every step as the rules say
    Diverged, // the marker or the window's words differ from the rules
    Hang,     // a step ran past its bounds
    Crash,    // the worker process died (or the run could not start)
};
constexpr int ClassCount = 4;
QString className(Class c);

struct RunSettings
{
    int steps = 30;
    // Byte faults on both directions of the line, shared evenly by corruption, loss and
    // insertion; 0: a clean line.
    double byteRate = 0.0;
};

struct Finding
{
    QString cause;  // a fixed text per kind of finding, to group by
    QString detail; // the step and what differed
};

// A run goes on after a finding (the oracle takes what the marker and the window show from
// there), so that one fault does not hide another; each cause counts once per run.
struct Outcome
{
    Class cls = Class::Ok;
    QList<Finding> findings;
    int steps = 0;   // steps done
    QStringList log; // one line per step
    // What the run did that counts for coverage ("updates written", "edits while an
    // operation ran"), by a fixed text.
    QMap<QString, int> tally;
};

Outcome runPerson(quint32 seed, const RunSettings &settings);

} // namespace PersonCampaign
