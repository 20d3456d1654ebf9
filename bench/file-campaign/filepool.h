#pragma once

#include "campaignpool.h"
#include "filetrial.h"

#include <QList>

#include <functional>

namespace FileCampaign {

using Job = CampaignCommon::Job<Kind>;
using JobResult = CampaignCommon::JobResult<Kind, Outcome>;

// Runs the trials in the campaigns' worker pool (campaignpool.h): a trial whose worker died in
// it counts as CRASH, one past the real-time bound as HANG. keepFolder as for runFileTrial();
// done is called in the parent as each result arrives.
void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial, const QString &keepFolder,
             const std::function<void(const JobResult &)> &done);

} // namespace FileCampaign
