/*
 * Runs trials in the shared worker pool and turns each Outcome into one line of text and back, so
 * results can travel from a worker to the parent. When a worker hangs or dies, the parent builds
 * the outcome itself.
 */
#include "trialpool.h"

#include <cstdio>

namespace Campaign {

namespace {

// "class hits virtualMs actionMs rate detail"
std::string toText(const Outcome &o)
{
    QString detail = o.detail;
    // The detail is the last field and is read up to the end of the text, so it must fit on one
    // line.
    detail.replace(u'\n', u' ');
    char head[96];
    std::snprintf(head, sizeof head, "%d %u %lld %lld %.9g ", int(o.cls), o.hits,
                  qlonglong(o.virtualMs), qlonglong(o.actionMs), o.rate);
    return head + detail.toStdString();
}

bool fromText(const std::string &text, Outcome *o)
{
    int cls = 0;
    unsigned hits = 0;
    long long virtualMs = 0;
    long long actionMs = 0;
    double rate = 0;
    int used = 0;
    // %n stores the offset just past the rate and its trailing spaces without counting as a field,
    // so fewer than five fields means the line is rejected.
    if (std::sscanf(text.c_str(), "%d %u %lld %lld %lg %n", &cls, &hits, &virtualMs, &actionMs,
                    &rate, &used)
        < 5)
        return false;
    o->cls = Class(cls);
    o->hits = hits;
    o->virtualMs = virtualMs;
    o->actionMs = actionMs;
    o->rate = rate;
    o->detail = QString::fromStdString(text.substr(size_t(used)));
    return true;
}

Outcome endedBy(Class cls, const QString &detail, qint64 virtualMs)
{
    Outcome o;
    o.cls = cls;
    o.virtualMs = virtualMs;
    o.detail = detail;
    return o;
}

} // namespace

void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial,
             const std::function<void(const JobResult &)> &done)
{
    const CampaignCommon::PoolCampaign<Kind, Outcome> campaign{
        .programName = "fault-campaign",
        .run = [](const Job &job) { return runTrial(job.kind, job.seed); },
        .toText = toText,
        .fromText = fromText,
        .hung = [](const QString &why) { return endedBy(Class::Hang, why, -1); },
        .crashed = [](const QString &how) { return endedBy(Class::Crash, how, 0); },
    };
    CampaignCommon::runPool(jobs, workers, realSecondsPerTrial, campaign, [&](JobResult r) {
        r.outcome.rate = trialRate(r.job.kind, r.job.seed); // also for a trial its worker could not finish
        done(r);
    });
}

} // namespace Campaign
