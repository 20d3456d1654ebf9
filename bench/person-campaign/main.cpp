// The seeded person campaign: runs of what a person does through the window of marker-tool
// (offscreen) against the in-process simulated marker, each step held against an oracle
// written from the rules. Prints the classes, what the runs did, the findings grouped by cause
// with the command that replays each, and as its last line "diverged N, hang N, crash N"; exits
// with 1 when any of those is above 0, or when no run ran at all.
//
// Usage: person-campaign [RUNS] [SEED] [--steps N] [--byte-rate R] [--jobs N] [--verbose]
// Run i has seed SEED + i, so "person-campaign 1 SEED --verbose" replays it step by step.
#include "personpool.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTextStream>

#include <array>
#include <cstdio>

using namespace PersonCampaign;

namespace {

constexpr int RealSecondsPerRun = 120;
constexpr int ExamplesPerCause = 3;

int usage()
{
    std::fprintf(stderr, "usage: person-campaign [RUNS] [SEED] [--steps N] [--byte-rate R] [--jobs N]"
                         " [--verbose]\n");
    return 2;
}

QString replayCommand(quint32 seed, const RunSettings &s)
{
    QString command = QStringLiteral("bench/person-campaign/run 1 %1 --verbose").arg(seed);
    if (s.steps != RunSettings{}.steps)
        command += QStringLiteral(" --steps %1").arg(s.steps);
    if (s.byteRate > 0)
        command += QStringLiteral(" --byte-rate %1").arg(s.byteRate);
    return command;
}

} // namespace

int main(int argc, char *argv[])
{
    CampaignCommon::RunArgs<Kind> args;
    args.trials = 2000;
    RunSettings settings;
    const CampaignCommon::ValueOption stepsOption{QLatin1String("--steps"), [&](const char *value) {
        bool ok = false;
        settings.steps = QString::fromLocal8Bit(value).toInt(&ok);
        return ok && settings.steps > 0;
    }};
    const CampaignCommon::ValueOption rateOption{QLatin1String("--byte-rate"), [&](const char *value) {
        bool ok = false;
        settings.byteRate = QString::fromLocal8Bit(value).toDouble(&ok);
        return ok && settings.byteRate >= 0 && settings.byteRate < 1;
    }};
    if (!CampaignCommon::parseRunArgs(argc, argv, KindCount, kindName, &args, {stepsOption, rateOption})
        || args.trials < 0)
        return usage();
    const int jobs = qMax(1, args.jobs);
    const QList<Job> work = CampaignCommon::jobsOf(args);

    QTextStream out(stdout);
    std::array<int, ClassCount> counts{};
    // Runs by class and cause: a run with findings of several causes counts under each.
    struct Example
    {
        quint32 seed;
        QString detail;
    };
    QMap<QString, QList<Example>> findings;
    qint64 stepsDone = 0;
    QMap<QString, qint64> tally;
    QElapsedTimer timer;
    timer.start();
    runPool(work, settings, jobs, RealSecondsPerRun, [&](const JobResult &r) {
        const Outcome &o = r.outcome;
        ++counts[int(o.cls)];
        stepsDone += o.steps;
        for (auto t = o.tally.cbegin(); t != o.tally.cend(); ++t)
            tally[t.key()] += t.value();
        for (const Finding &f : o.findings)
            findings[className(o.cls) + QStringLiteral(": ") + f.cause].append({r.job.seed, f.detail});
        if (args.verbose) {
            out << "seed " << r.job.seed << ": " << className(o.cls) << Qt::endl;
            for (const QString &line : o.log)
                out << "  " << line << Qt::endl;
            for (const Finding &f : o.findings)
                out << "  finding: " << f.cause << ": " << f.detail << Qt::endl;
            for (auto t = o.tally.cbegin(); t != o.tally.cend(); ++t)
                out << "  did: " << t.value() << " " << t.key() << Qt::endl;
        }
    });
    const qint64 elapsedMs = timer.elapsed();

    out << Qt::endl << QStringLiteral("%1%2").arg(QStringLiteral("class"), -12).arg(QStringLiteral("runs"), 8)
        << Qt::endl;
    for (int c = 0; c < ClassCount; ++c)
        out << QStringLiteral("%1%2").arg(className(Class(c)), -12).arg(counts[size_t(c)], 8) << Qt::endl;

    out << Qt::endl << "What the runs did:" << Qt::endl;
    for (auto t = tally.cbegin(); t != tally.cend(); ++t)
        out << QStringLiteral("%1  %2").arg(t.value(), 8).arg(t.key()) << Qt::endl;

    if (!findings.isEmpty())
        out << Qt::endl
            << "Findings, by cause (runs with it, then the first few with their replay; a run"
               " goes on after a finding, so it may count under several causes):"
            << Qt::endl;
    for (auto it = findings.cbegin(); it != findings.cend(); ++it) {
        out << "  " << it.value().size() << "  " << it.key() << Qt::endl;
        const qsizetype shown = qMin<qsizetype>(ExamplesPerCause, it.value().size());
        for (qsizetype i = 0; i < shown; ++i) {
            const Example &e = it.value().at(i);
            out << "      seed " << e.seed << ": " << e.detail << Qt::endl
                << "        replay: " << replayCommand(e.seed, settings) << Qt::endl;
        }
    }

    out << Qt::endl
        << work.size() << " runs of " << settings.steps << " steps (" << stepsDone << " steps done) in "
        << QString::number(elapsedMs / 1000.0, 'f', 1) << " s with " << jobs << " worker(s), "
        << (settings.byteRate > 0 ? QStringLiteral("byte faults at %1 both ways").arg(settings.byteRate)
                                  : QStringLiteral("a clean line"))
        << Qt::endl;
    if (work.isEmpty())
        out << "no run ran" << Qt::endl;
    const int diverged = counts[int(Class::Diverged)];
    const int hang = counts[int(Class::Hang)];
    const int crash = counts[int(Class::Crash)];
    out << "diverged " << diverged << ", hang " << hang << ", crash " << crash << Qt::endl;
    return diverged + hang + crash > 0 || work.isEmpty() ? 1 : 0;
}
