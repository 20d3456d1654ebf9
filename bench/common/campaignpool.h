#pragma once

#include "campaignrun.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

class QCoreApplication;

// Runs a campaign's trials in worker processes (POSIX fork), each trial under a bound of real
// time too, so that a crash, or a loop that never touches the line, ends one trial and not the
// campaign: the trial a worker was in when it died counts as crashed (as hung past the
// real-time bound), and a fresh worker takes the rest of that worker's share.
namespace CampaignCommon {

// What the pool needs to know of a campaign's trials. A worker hands each outcome to the
// parent as one line of text.
template <typename Kind, typename Outcome>
struct PoolCampaign
{
    const char *programName; // the workers' application name (their temporary folders carry it)
    std::function<Outcome(const Job<Kind> &)> run;
    std::function<std::string(const Outcome &)> toText; // without a line break
    std::function<bool(const std::string &text, Outcome *)> fromText; // false: not an outcome
    // The outcome of a trial the real-time bound ended, and of one its worker died in.
    std::function<Outcome(const QString &why)> hung;
    std::function<Outcome(const QString &how)> crashed;
    // Builds each worker's application object; unset, a QCoreApplication (a campaign that
    // builds windows needs a QApplication).
    std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)> makeApplication = {};
};

// The pool by trial number, with the outcomes as text: what runPool below runs on.
struct PoolTrials
{
    const char *programName;
    std::string hungText;
    std::function<std::string(qsizetype trial)> run;       // in a worker
    std::function<bool(qsizetype trial, const std::string &text)> finished; // in the parent
    std::function<void(qsizetype trial, const QString &how)> crashed;       // in the parent
    std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)> makeApplication; // in a worker
};
void runPoolTrials(qsizetype count, int workers, int realSecondsPerTrial, const PoolTrials &trials);

// done is called in the parent as each result arrives.
template <typename Kind, typename Outcome>
void runPool(const QList<Job<Kind>> &jobs, int workers, int realSecondsPerTrial,
             const PoolCampaign<Kind, Outcome> &campaign,
             const std::type_identity_t<std::function<void(const JobResult<Kind, Outcome> &)>> &done)
{
    const QString past = QStringLiteral("past %1 s of real time").arg(realSecondsPerTrial);
    const PoolTrials trials{
        .programName = campaign.programName,
        .hungText = campaign.toText(campaign.hung(past)),
        .run = [&](qsizetype i) { return campaign.toText(campaign.run(jobs[i])); },
        .finished =
            [&](qsizetype i, const std::string &text) {
                Outcome outcome;
                if (!campaign.fromText(text, &outcome))
                    return false;
                done({jobs[i], outcome});
                return true;
            },
        .crashed = [&](qsizetype i, const QString &how) { done({jobs[i], campaign.crashed(how)}); },
        .makeApplication = campaign.makeApplication,
    };
    runPoolTrials(jobs.size(), workers, realSecondsPerTrial, trials);
}

} // namespace CampaignCommon
