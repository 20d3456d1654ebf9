#pragma once

#include "campaignpool.h"
#include "trial.h"

#include <QList>

#include <functional>

namespace Campaign {

using Job = CampaignCommon::Job<Kind>;
using JobResult = CampaignCommon::JobResult<Kind, Outcome>;

// Runs the jobs in the campaigns' worker pool (campaignpool.h): a trial whose worker died in it
// counts as CRASH, one past the real-time bound as HANG. done is called in the parent as each
// result arrives.
void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial,
             const std::function<void(const JobResult &)> &done);

} // namespace Campaign
