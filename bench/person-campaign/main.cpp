// The seeded person campaign: runs of what a person does through the window of marker-tool
// (offscreen) against the in-process simulated marker, each step held against an oracle
// written from the rules. Prints the classes, the findings grouped by cause with the command
// that replays each, and as its last line "diverged N, hang N, crash N"; exits with 1 when any
// of those is above 0, or when no run ran at all.
//
// Usage: person-campaign [RUNS] [SEED] [--steps N] [--jobs N] [--byte-rate R] [--verbose]
//        [--pending-checks]
// Run i has seed SEED + i, so "person-campaign 1 SEED --verbose" replays it step by step.
#include "personrun.h"
#include "runpool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QTextStream>

#include <array>
#include <cstdio>
#include <cstdlib>

using namespace PersonCampaign;

namespace {

constexpr int RealSecondsPerRun = 120;
constexpr int ExamplesPerCause = 3;

int usage()
{
    std::fprintf(stderr, "usage: person-campaign [RUNS] [SEED] [--steps N] [--jobs N]"
                         " [--byte-rate R] [--verbose] [--pending-checks]\n");
    return 2;
}

QString replayCommand(quint32 seed, const RunSettings &s)
{
    QString command = QStringLiteral("bench/person-campaign/run 1 %1 --verbose").arg(seed);
    if (s.steps != RunSettings{}.steps)
        command += QStringLiteral(" --steps %1").arg(s.steps);
    if (s.byteRate > 0)
        command += QStringLiteral(" --byte-rate %1").arg(s.byteRate);
    if (s.pendingChecks)
        command += QStringLiteral(" --pending-checks");
    return command;
}

// In each worker: the window's application, offscreen, quiet, as marker-tool names itself.
void startWorker()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static int argc = 1;
    static char name[] = "person-campaign";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater"));
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false\nqt.*=false"));
}

} // namespace

int main(int argc, char *argv[])
{
    qint64 runs = 2000;
    quint32 seed = 1;
    int jobs = 2;
    bool verbose = false;
    RunSettings settings;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool ok = true;
        if (arg == QLatin1String("--steps") && i + 1 < argc) {
            settings.steps = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            ok = ok && settings.steps > 0;
        } else if (arg == QLatin1String("--jobs") && i + 1 < argc) {
            jobs = std::atoi(argv[++i]);
        } else if (arg == QLatin1String("--byte-rate") && i + 1 < argc) {
            settings.byteRate = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
            ok = ok && settings.byteRate >= 0 && settings.byteRate < 1;
        } else if (arg == QLatin1String("--verbose")) {
            verbose = true;
        } else if (arg == QLatin1String("--pending-checks")) {
            settings.pendingChecks = true;
        } else if (!arg.startsWith(u'-') && positional < 2) {
            if (positional++ == 0)
                runs = arg.toLongLong(&ok);
            else
                seed = arg.toUInt(&ok);
            ok = ok && runs >= 0;
        } else {
            ok = false;
        }
        if (!ok)
            return usage();
    }

    QList<quint32> seeds;
    for (qint64 i = 0; i < runs; ++i)
        seeds.append(quint32(seed + quint32(i)));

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
    runPool(
        seeds, qMax(1, jobs), RealSecondsPerRun, verbose, startWorker,
        [&settings](quint32 s) { return runPerson(s, settings); },
        [&](const RunResult &r) {
            ++counts[int(r.outcome.cls)];
            stepsDone += r.outcome.steps;
            for (auto t = r.outcome.tally.cbegin(); t != r.outcome.tally.cend(); ++t)
                tally[t.key()] += t.value();
            for (const Finding &f : r.outcome.findings)
                findings[className(r.outcome.cls) + QStringLiteral(": ") + f.cause].append({r.seed, f.detail});
            if (verbose) {
                out << "seed " << r.seed << ": " << className(r.outcome.cls) << Qt::endl;
                for (const QString &line : r.outcome.log)
                    out << "  " << line << Qt::endl;
                for (const Finding &f : r.outcome.findings)
                    out << "  finding: " << f.cause << ": " << f.detail << Qt::endl;
                for (auto t = r.outcome.tally.cbegin(); t != r.outcome.tally.cend(); ++t)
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
        << seeds.size() << " runs of " << settings.steps << " steps (" << stepsDone << " steps done) in "
        << QString::number(elapsedMs / 1000.0, 'f', 1) << " s with " << qMax(1, jobs) << " worker(s), "
        << (settings.byteRate > 0 ? QStringLiteral("byte faults at %1 both ways").arg(settings.byteRate)
                                  : QStringLiteral("a clean line"))
        << (settings.pendingChecks ? QStringLiteral(", pending checks on") : QString()) << Qt::endl;
    if (seeds.isEmpty())
        out << "no run ran" << Qt::endl;
    const int diverged = counts[int(Class::Diverged)];
    const int hang = counts[int(Class::Hang)];
    const int crash = counts[int(Class::Crash)];
    out << "diverged " << diverged << ", hang " << hang << ", crash " << crash << Qt::endl;
    return diverged + hang + crash > 0 || seeds.isEmpty() ? 1 : 0;
}
