#pragma once

#include "filetrial.h"

#include <QList>

#include <functional>

namespace FileCampaign {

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

// Runs the trials in worker processes (POSIX fork), each under a bound of real time as well,
// so that a crash, or a loop that never touches the line, ends one trial and not the campaign:
// the trial a worker was in when it died counts as CRASH (HANG past the bound), and a fresh
// worker takes the rest of that worker's share. done is called in the parent as each result
// arrives. (The fault campaign's pool, for this campaign's trials.)
void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial, const QString &keepFolder,
             const std::function<void(const JobResult &)> &done);

} // namespace FileCampaign
