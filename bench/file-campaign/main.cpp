// The seeded file campaign: the sample firmware (as HEX and as firmware file), settings files
// and boot screens, damaged in seeded ways, each through the workflow that takes it against the
// in-process simulated marker. Prints the classes per kind, the findings grouped by cause with
// the command that replays each, and as its last line "silent N, changed N, hang N, crash N";
// exits with 1 when any of those (or a trial that could not start) is above 0, or when no file
// ran at all.
//
// Usage: file-campaign [TRIALS] [SEED] [--kind firmware-hex|firmware-tff|settings|bootscreen]
//        [--jobs N] [--verbose] [--keep FOLDER]
// Trial i of each kind runs with seed SEED + i, so "file-campaign 1 SEED --kind K" replays it;
// --keep writes every trial's file into FOLDER.
#include "filepool.h"
#include "filetrial.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QTextStream>

#include <array>
#include <cstdio>

using namespace FileCampaign;

namespace {

constexpr int RealSecondsPerTrial = 120;
constexpr int ExamplesPerCause = 3;

int usage()
{
    std::fprintf(stderr,
                 "usage: file-campaign [TRIALS] [SEED]"
                 " [--kind firmware-hex|firmware-tff|settings|bootscreen] [--jobs N] [--verbose]"
                 " [--keep FOLDER]\n");
    return 2;
}

QString replayCommand(const Job &job)
{
    return QStringLiteral("bench/file-campaign/run 1 %1 --kind %2 --verbose")
        .arg(job.seed)
        .arg(kindName(job.kind));
}

} // namespace

int main(int argc, char *argv[])
{
    CampaignCommon::RunArgs<Kind> args;
    args.trials = 1250;
    QString keep;
    const CampaignCommon::ValueOption keepOption{QLatin1String("--keep"), [&](const char *value) {
        keep = QDir(QString::fromLocal8Bit(value)).absolutePath();
        return QDir().mkpath(keep);
    }};
    if (!CampaignCommon::parseRunArgs(argc, argv, KindCount, kindName, &args, {keepOption})
        || args.trials < 0)
        return usage();
    const QList<Kind> &kinds = args.kinds;
    const int jobs = args.jobs;
    const bool verbose = args.verbose;
    const QList<Job> work = CampaignCommon::jobsOf(args);

    QTextStream out(stdout);
    std::array<std::array<int, ClassCount>, KindCount> counts{};
    // Findings by class, kind and cause, each with its trials.
    QMap<QString, QList<JobResult>> findings;
    QMap<int, QList<JobResult>> refusedValid;
    QElapsedTimer timer;
    timer.start();
    runPool(work, qMax(1, jobs), RealSecondsPerTrial, keep, [&](const JobResult &r) {
        ++counts[int(r.job.kind)][int(r.outcome.cls)];
        if (isFailure(r.outcome.cls))
            findings[QStringLiteral("%1 %2: %3")
                         .arg(className(r.outcome.cls), kindName(r.job.kind), r.outcome.cause)]
                .append(r);
        else if (r.outcome.cls == Class::RefusedValid)
            refusedValid[int(r.job.kind)].append(r);
        if (verbose) {
            out << kindName(r.job.kind) << " seed " << r.job.seed << ": " << className(r.outcome.cls)
                << (r.outcome.cause.isEmpty() ? QString() : QStringLiteral(" (") + r.outcome.cause + u')')
                << "; " << r.outcome.detail << Qt::endl;
        }
    });
    const qint64 elapsedMs = timer.elapsed();

    constexpr int RowWidth = 14;
    out << Qt::endl << QStringLiteral("%1").arg(QStringLiteral("kind"), -RowWidth);
    for (int c = 0; c < ClassCount; ++c)
        out << QStringLiteral("%1").arg(className(Class(c)), 15);
    out << Qt::endl;
    std::array<int, ClassCount> totals{};
    for (Kind k : kinds) {
        out << QStringLiteral("%1").arg(kindName(k), -RowWidth);
        for (int c = 0; c < ClassCount; ++c) {
            out << QStringLiteral("%1").arg(counts[int(k)][c], 15);
            totals[c] += counts[int(k)][c];
        }
        out << Qt::endl;
    }

    if (!findings.isEmpty())
        out << Qt::endl << "Findings, by cause (trials, then the first few with their replay):" << Qt::endl;
    for (auto it = findings.cbegin(); it != findings.cend(); ++it) {
        out << "  " << it.value().size() << "  " << it.key() << Qt::endl;
        const qsizetype shown = verbose ? it.value().size() : qMin<qsizetype>(ExamplesPerCause, it.value().size());
        for (qsizetype i = 0; i < shown; ++i) {
            const JobResult &r = it.value().at(i);
            out << "      seed " << r.job.seed << ": " << r.outcome.detail << Qt::endl
                << "        replay: " << replayCommand(r.job) << Qt::endl;
        }
    }
    if (!refusedValid.isEmpty())
        out << Qt::endl << "Refused though the rules accept them (not a failure), a few:" << Qt::endl;
    for (auto it = refusedValid.cbegin(); it != refusedValid.cend(); ++it) {
        for (qsizetype i = 0; i < qMin<qsizetype>(ExamplesPerCause, it.value().size()); ++i) {
            const JobResult &r = it.value().at(i);
            out << "  " << kindName(r.job.kind) << " seed " << r.job.seed << ": " << r.outcome.detail
                << Qt::endl;
        }
    }

    const int setup = totals[int(Class::Setup)];
    out << Qt::endl
        << work.size() << " files in " << QString::number(elapsedMs / 1000.0, 'f', 1) << " s with "
        << qMax(1, jobs) << " worker(s)" << Qt::endl;
    if (setup > 0)
        out << "setup " << setup << ": trials that could not start (see the findings)" << Qt::endl;
    if (work.isEmpty())
        out << "no file ran" << Qt::endl;
    const int silent = totals[int(Class::Silent)];
    const int changed = totals[int(Class::Changed)];
    const int hang = totals[int(Class::Hang)];
    const int crash = totals[int(Class::Crash)];
    out << "silent " << silent << ", changed " << changed << ", hang " << hang << ", crash " << crash
        << Qt::endl;
    return silent + changed + hang + crash + setup > 0 || work.isEmpty() ? 1 : 0;
}
