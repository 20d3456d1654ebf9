// The seeded fault campaign: trials of the memory actions, the connect and the firmware update
// against the in-process simulated marker on a virtual clock, with faults on both directions of
// the line. Prints the classes per kind (the update per device too) and fault-rate decade, the
// trials whose bootloader stalled at a byte rate up to 1e-3 in rows of their own, the median line
// time of the OK trials against the same actions on a clean line, every trial that reported
// success over wrong memory, hung, crashed or touched the bootloader with the command that
// replays it, and as its last line the totals of those; exits with 1 when any of them is above 0.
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

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

using namespace Campaign;

namespace {

constexpr int Decades = 3;
constexpr int RealSecondsPerTrial = 120;
// Clean twins per kind: the first seeds of the run, on a clean line.
constexpr qint64 CleanTwinsPerKind = 60;
// Stalls at byte rates up to this get rows of their own.
constexpr double StallRowRateLimit = 1e-3;

int decadeOf(double rate)
{
    if (rate < 1e-4)
        return 0;
    return rate < 1e-3 ? 1 : 2;
}

QString decadeName(int d)
{
    if (byteFaultsOnlyRate() > 0)
        return QString::number(byteFaultsOnlyRate(), 'g', 3);
    static const char *names[] = {"1e-5..1e-4", "1e-4..1e-3", "1e-3..1e-2"};
    return QString::fromLatin1(names[d]);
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

bool isStallRow(const Outcome &o)
{
    return (o.hits & HitStall) && o.rate <= StallRowRateLimit;
}

// The row a trial's outcome is counted in: a stall at a low byte rate has its own.
QString resultRow(const JobResult &r)
{
    const QString row = rowName(r.job.kind, r.job.seed);
    return isStallRow(r.outcome) ? row + QStringLiteral(" stall") : row;
}

qint64 median(QList<qint64> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString seconds(qint64 ms)
{
    return ms < 0 ? QStringLiteral("-") : QString::number(double(ms) / 1000.0, 'f', 2);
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
    const int jobs = qMax(1, args.jobs);
    const bool verbose = args.verbose || args.trials * kinds.size() <= 8;
    const QList<Job> work = CampaignCommon::jobsOf(args);

    QTextStream out(stdout);
    QElapsedTimer timer;
    timer.start();

    // The clean twins first: the same actions on the same images, without a fault.
    CampaignCommon::RunArgs<Kind> cleanArgs = args;
    cleanArgs.trials = std::min(args.trials, CleanTwinsPerKind);
    QHash<QString, QList<qint64>> cleanMs;
    int cleanNotOk = 0;
    setCleanLine(true);
    runPool(CampaignCommon::jobsOf(cleanArgs), jobs, RealSecondsPerTrial, [&](const JobResult &r) {
        if (r.outcome.cls == Class::Ok)
            cleanMs[rowName(r.job.kind, r.job.seed)].append(r.outcome.actionMs);
        else
            ++cleanNotOk;
    });
    setCleanLine(false);

    // counts[row][decade][class], and the line time of the OK trials
    QHash<QString, std::array<std::array<int, ClassCount>, Decades>> counts;
    QHash<QString, std::array<QList<qint64>, Decades>> okMs;
    QList<JobResult> notable;
    runPool(work, jobs, RealSecondsPerTrial, [&](const JobResult &r) {
        const QString row = resultRow(r);
        const int decade = decadeOf(r.outcome.rate);
        ++counts[row][decade][int(r.outcome.cls)];
        if (r.outcome.cls == Class::Ok)
            okMs[row][decade].append(r.outcome.actionMs);
        if (r.outcome.cls != Class::Ok && r.outcome.cls != Class::FailedLoud)
            notable.append(r);
        if (verbose) {
            out << rowName(r.job.kind, r.job.seed) << " seed " << r.job.seed << " rate "
                << QString::number(r.outcome.rate, 'g', 3) << ": " << className(r.outcome.cls)
                << " after " << r.outcome.virtualMs << " ms of line time ("
                << r.outcome.actionMs << " ms in the action); faults struck: "
                << faultHitNames(r.outcome.hits).join(u',') << "; " << r.outcome.detail
                << Qt::endl;
        }
    });
    const qint64 elapsedMs = timer.elapsed();

    QStringList rows;
    for (Kind k : kinds) {
        for (const QString &row : rowNames(k))
            rows << row;
    }
    for (Kind k : kinds) {
        for (const QString &row : rowNames(k)) {
            if (counts.contains(row + QStringLiteral(" stall")))
                rows << row + QStringLiteral(" stall");
        }
    }

    constexpr int RowWidth = 21;
    out << Qt::endl
        << QStringLiteral("%1 %2 ")
               .arg(QStringLiteral("kind"), -RowWidth)
               .arg(QStringLiteral("rate"), -11);
    for (int c = 0; c < ClassCount; ++c)
        out << QStringLiteral("%1").arg(className(Class(c)), 18);
    out << Qt::endl;
    for (const QString &row : std::as_const(rows)) {
        for (int d = 0; d < Decades; ++d) {
            if (byteFaultsOnlyRate() > 0 && d != decadeOf(byteFaultsOnlyRate()))
                continue;
            out << QStringLiteral("%1 %2 ").arg(row, -RowWidth).arg(decadeName(d), -11);
            for (int c = 0; c < ClassCount; ++c)
                out << QStringLiteral("%1").arg(counts[row][d][c], 18);
            out << Qt::endl;
        }
    }

    // Line time of the OK trials' action (after their clean start), against the clean twins.
    out << Qt::endl
        << QStringLiteral("%1 %2 %3 %4 %5 %6")
               .arg(QStringLiteral("median line time"), -RowWidth)
               .arg(QStringLiteral("rate"), -11)
               .arg(QStringLiteral("OK"), 6)
               .arg(QStringLiteral("median s"), 10)
               .arg(QStringLiteral("clean s"), 10)
               .arg(QStringLiteral("ratio"), 7)
        << Qt::endl;
    for (const QString &row : std::as_const(rows)) {
        const QString base = row.endsWith(QLatin1String(" stall")) ? row.chopped(6) : row;
        const qint64 clean = median(cleanMs.value(base));
        for (int d = 0; d < Decades; ++d) {
            const QList<qint64> &times = okMs[row][d];
            if (times.isEmpty())
                continue;
            const qint64 m = median(times);
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(row, -RowWidth)
                       .arg(decadeName(d), -11)
                       .arg(times.size(), 6)
                       .arg(seconds(m), 10)
                       .arg(seconds(clean), 10)
                       .arg(clean > 0 ? QString::number(double(m) / double(clean), 'f', 2)
                                      : QStringLiteral("-"),
                            7)
                << Qt::endl;
        }
    }
    if (cleanNotOk > 0)
        out << cleanNotOk << " clean twin(s) did not end OK: their times are left out" << Qt::endl;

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
        << work.size() << " trials (and " << cleanArgs.trials * kinds.size()
        << " clean twins) in " << QString::number(elapsedMs / 1000.0, 'f', 1) << " s with "
        << jobs << " worker(s)" << Qt::endl;
    const int silent = totals[int(Class::SilentCorruption)];
    const int hang = totals[int(Class::Hang)];
    const int crash = totals[int(Class::Crash)];
    const int bootloader = totals[int(Class::BootloaderTouch)];
    out << "silent " << silent << ", hang " << hang << ", crash " << crash << ", bootloader "
        << bootloader << Qt::endl;
    return silent + hang + crash + bootloader > 0 ? 1 : 0;
}
