#pragma once

#include "personrun.h"

#include <QList>

#include <functional>

namespace PersonCampaign {

struct RunResult
{
    quint32 seed;
    Outcome outcome;
};

// Runs the seeds in worker processes (POSIX fork), each run under a bound of real time as well,
// so that a crash, or a loop that never touches the line, ends one run and not the campaign:
// the run a worker was in when it died counts as CRASH (HANG past the bound), and a fresh
// worker takes the rest of that worker's share. workerStart runs first in each worker (the
// application object); done is called in the parent as each result arrives, with the run's
// step log when withLog. (The file campaign's pool, for whole runs.)
void runPool(const QList<quint32> &seeds, int workers, int realSecondsPerRun, bool withLog,
             const std::function<void()> &workerStart,
             const std::function<Outcome(quint32)> &runOne,
             const std::function<void(const RunResult &)> &done);

} // namespace PersonCampaign
