#pragma once

#include "trial.h"

#include <QList>

#include <functional>

namespace Campaign {

struct Job
{
    Kind kind;
    quint32 seed;
};

struct JobResult
{
    Job job;
    Outcome outcome;
};

// Runs jobs in worker processes (POSIX fork), each trial under a bound of real time too, so
// that a crash or a loop that never touches the line ends one trial, not the campaign: the
// trial a worker was in when it died counts as CRASH (or HANG past the real-time bound), and
// a fresh worker takes the rest of that worker's jobs. done is called in the parent as each
// result arrives.
void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial,
             const std::function<void(const JobResult &)> &done);

} // namespace Campaign
