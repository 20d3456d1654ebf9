/*
 * Runs the file trials through the shared worker pool by filling in a PoolCampaign. It supplies
 * how to run one job, how an outcome travels as one line of text and back, and which outcomes
 * stand for a worker that hung or crashed.
 */
#include "filepool.h"

#include <QStringList>

#include <cstdio>

namespace FileCampaign {

namespace {

std::string oneField(QString text)
{
    // Tabs and line ends become spaces, so each text stays one tab-separated field of a single
    // line.
    text.replace(u'\n', u' ');
    text.replace(u'\t', u' ');
    return text.toStdString();
}

// "class<TAB>cause<TAB>detail"
std::string toText(const Outcome &o)
{
    return std::to_string(int(o.cls)) + "\t" + oneField(o.cause) + "\t" + oneField(o.detail);
}

bool fromText(const std::string &text, Outcome *o)
{
    int cls = 0;
    int used = 0;
    // A missing class number, or one outside 0 to ClassCount-1, rejects the text.
    if (std::sscanf(text.c_str(), "%d%n", &cls, &used) < 1 || cls < 0 || cls >= ClassCount)
        return false;
    // The text after the class starts with a tab, so field 0 is empty and cause and detail are
    // fields 1 and 2. For example, "4\tcause\tdetail" gives class 4. Missing fields read as empty
    // strings.
    const QStringList fields = QString::fromStdString(text.substr(size_t(used))).split(u'\t');
    o->cls = Class(cls);
    o->cause = fields.value(1);
    o->detail = fields.value(2);
    return true;
}

} // namespace

void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial, const QString &keepFolder,
             const std::function<void(const JobResult &)> &done)
{
    const CampaignCommon::PoolCampaign<Kind, Outcome> campaign{
        .programName = "file-campaign",
        .run = [&](const Job &job) { return runFileTrial(job.kind, job.seed, keepFolder); },
        .toText = toText,
        .fromText = fromText,
        .hung = [](const QString &why) { return Outcome{Class::Hang, QStringLiteral("hang"), why}; },
        .crashed = [](const QString &how) { return Outcome{Class::Crash, QStringLiteral("crash"), how}; },
    };
    CampaignCommon::runPool(jobs, workers, realSecondsPerTrial, campaign, done);
}

} // namespace FileCampaign
