#pragma once

#include "campaignpool.h"
#include "personrun.h"

#include <QList>

#include <functional>

namespace PersonCampaign {

// The campaign has one kind of run; the shared argument reading and pool go by kinds.
enum class Kind { Person };
constexpr int KindCount = 1;
QString kindName(Kind kind);

using Job = CampaignCommon::Job<Kind>;
using JobResult = CampaignCommon::JobResult<Kind, Outcome>;

// Runs the jobs in the campaigns' worker pool (campaignpool.h), each worker with the window's
// application offscreen: a run whose worker died in it counts as CRASH, one past the real-time
// bound as HANG. done is called in the parent as each result arrives, with the run's step log.
void runPool(const QList<Job> &jobs, const RunSettings &settings, int workers, int realSecondsPerRun,
             const std::function<void(const JobResult &)> &done);

} // namespace PersonCampaign
