// The seeded fault campaign: trials of the memory actions, the connect and the firmware update
// against the in-process simulated marker on a virtual clock, with faults on both directions of
// the line. Prints the classes per kind (the update per device too) and fault-rate decade,
// every trial that reported success over wrong memory, hung, crashed or touched the bootloader
// with the command that replays it, and as its last line the totals of those; exits with 1
// when any of them is above 0.
//
// Usage: fault-campaign [TRIALS] [SEED] [--kind write|read|eeprom|connect|update] [--jobs N]
//        [--byte-rate R] [--verbose]
// --byte-rate runs every trial at that byte fault rate with byte faults only.
// Trial i of each kind runs with seed SEED + i, so "fault-campaign 1 SEED --kind K" replays it.
#include "faultdraw.h"
#include "trial.h"
#include "trialpool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTextStream>

#include <array>
#include <cstdio>
#include <cstdlib>

using namespace Campaign;

namespace {

constexpr int Decades = 3;
constexpr int RealSecondsPerTrial = 120;

int decadeOf(double rate)
{
    if (rate < 1e-4)
        return 0;
    return rate < 1e-3 ? 1 : 2;
}

const char *decadeName(int d)
{
    static const char *names[] = {"1e-5..1e-4", "1e-4..1e-3", "1e-3..1e-2"};
    return names[d];
}

int usage()
{
    std::fprintf(stderr,
                 "usage: fault-campaign [TRIALS] [SEED]"
                 " [--kind write|read|eeprom|connect|update] [--jobs N] [--byte-rate R]"
                 " [--verbose]\n");
    return 2;
}

// A row of the table: the kind, and for the update the device it ran on.
QString rowName(Kind kind, quint32 seed)
{
    return kind == Kind::Update ? kindName(kind) + u' ' + deviceName(kind, seed) : kindName(kind);
}

QStringList rowNames(Kind kind)
{
    if (kind != Kind::Update)
        return {kindName(kind)};
    QStringList names;
    for (quint32 seed = 0; seed < 3; ++seed)
        names << rowName(kind, seed);
    return names;
}

} // namespace

int main(int argc, char *argv[])
{
    CampaignCommon::RunArgs<Kind> args;
    args.trials = 1000;
    const CampaignCommon::ValueOption byteRate{QLatin1String("--byte-rate"), [](const char *value) {
        const double rate = std::atof(value);
        if (rate <= 0 || rate >= 1)
            return false;
        setByteFaultsOnly(rate);
        return true;
    }};
    if (!CampaignCommon::parseRunArgs(argc, argv, KindCount, kindName, &args, {byteRate}))
        return usage();
    const QList<Kind> &kinds = args.kinds;
    const int jobs = args.jobs;
    const bool verbose = args.verbose || args.trials * kinds.size() <= 8;
    const QList<Job> work = CampaignCommon::jobsOf(args);

    QTextStream out(stdout);
    // counts[row][decade][class]
    QHash<QString, std::array<std::array<int, ClassCount>, Decades>> counts;
    QList<JobResult> notable;
    QElapsedTimer timer;
    timer.start();
    runPool(work, qMax(1, jobs), RealSecondsPerTrial, [&](const JobResult &r) {
        ++counts[rowName(r.job.kind, r.job.seed)][decadeOf(r.outcome.rate)][int(r.outcome.cls)];
        if (r.outcome.cls != Class::Ok && r.outcome.cls != Class::FailedLoud)
            notable.append(r);
        if (verbose) {
            out << rowName(r.job.kind, r.job.seed) << " seed " << r.job.seed << " rate "
                << QString::number(r.outcome.rate, 'g', 3) << ": " << className(r.outcome.cls)
                << " after " << r.outcome.virtualMs
                << " ms of line time; faults struck: " << faultHitNames(r.outcome.hits).join(u',')
                << "; " << r.outcome.detail << Qt::endl;
        }
    });
    const qint64 elapsedMs = timer.elapsed();

    constexpr int RowWidth = 15;
    out << Qt::endl
        << QStringLiteral("%1 %2 ")
               .arg(QStringLiteral("kind"), -RowWidth)
               .arg(QStringLiteral("rate"), -11);
    for (int c = 0; c < ClassCount; ++c)
        out << QStringLiteral("%1").arg(className(Class(c)), 18);
    out << Qt::endl;
    for (Kind k : kinds) {
        for (const QString &row : rowNames(k)) {
            for (int d = 0; d < Decades; ++d) {
                out << QStringLiteral("%1 %2 ")
                           .arg(row, -RowWidth)
                           .arg(QLatin1String(decadeName(d)), -11);
                for (int c = 0; c < ClassCount; ++c)
                    out << QStringLiteral("%1").arg(counts[row][d][c], 18);
                out << Qt::endl;
            }
        }
    }

    std::array<int, ClassCount> totals{};
    for (const auto &perKind : counts)
        for (const auto &perDecade : perKind)
            for (int c = 0; c < ClassCount; ++c)
                totals[c] += perDecade[c];
    if (!notable.isEmpty())
        out << Qt::endl << "Trials to look at:" << Qt::endl;
    for (const JobResult &r : std::as_const(notable)) {
        out << "  " << className(r.outcome.cls) << " " << rowName(r.job.kind, r.job.seed)
            << " seed " << r.job.seed << " rate " << QString::number(r.outcome.rate, 'g', 3) << ": "
            << r.outcome.detail << Qt::endl
            << "    replay: bench/fault-campaign/run 1 " << r.job.seed << " --kind "
            << kindName(r.job.kind) << Qt::endl;
    }
    out << Qt::endl
        << work.size() << " trials in " << QString::number(elapsedMs / 1000.0, 'f', 1) << " s with "
        << jobs << " worker(s)" << Qt::endl;
    const int silent = totals[int(Class::SilentCorruption)];
    const int hang = totals[int(Class::Hang)];
    const int crash = totals[int(Class::Crash)];
    const int bootloader = totals[int(Class::BootloaderTouch)];
    out << "silent " << silent << ", hang " << hang << ", crash " << crash << ", bootloader "
        << bootloader << Qt::endl;
    return silent + hang + crash + bootloader > 0 ? 1 : 0;
}
