#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

#include <cstdlib>
#include <functional>

// What a campaign program is told and the trials it makes of that, the same for every campaign:
//   [TRIALS] [SEED] [--kind NAME]... [--jobs N] [--verbose], and options of the campaign's own.
// Trial i of each kind runs with seed SEED + i, so "1 SEED --kind NAME" replays it.
namespace CampaignCommon {

template <typename Kind>
struct Job
{
    Kind kind;
    quint32 seed;
};

template <typename Kind, typename Outcome>
struct JobResult
{
    Job<Kind> job;
    Outcome outcome;
};

template <typename Kind>
struct RunArgs
{
    qint64 trials = 0; // per kind
    quint32 seed = 1;
    int jobs = 2;      // worker processes, as given
    bool verbose = false;
    QList<Kind> kinds; // as named, or every kind in order when none is
};

// An option of a campaign's own that takes a value; take is false for a value it cannot use.
struct ValueOption
{
    QLatin1String name;
    std::function<bool(const char *value)> take;
};

// Reads the arguments into args (whose trials hold the default); false when they do not parse,
// for the caller to show its usage. The kinds are 0..kindCount-1, named as kindName names them.
template <typename Kind>
bool parseRunArgs(int argc, char *argv[], int kindCount, QString (*kindName)(Kind),
                  RunArgs<Kind> *args, const QList<ValueOption> &ownOptions = {})
{
    const auto kindFromName = [&](const QString &name, Kind *kind) {
        for (int k = 0; k < kindCount; ++k) {
            if (kindName(Kind(k)) == name) {
                *kind = Kind(k);
                return true;
            }
        }
        return false;
    };
    const auto own = [&](const QString &arg) -> const ValueOption * {
        for (const ValueOption &option : ownOptions) {
            if (arg == option.name)
                return &option;
        }
        return nullptr;
    };
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--kind") && i + 1 < argc) {
            Kind k;
            if (!kindFromName(QString::fromLocal8Bit(argv[++i]), &k))
                return false;
            args->kinds.append(k);
        } else if (arg == QLatin1String("--jobs") && i + 1 < argc) {
            args->jobs = std::atoi(argv[++i]);
        } else if (const ValueOption *option = own(arg); option && i + 1 < argc) {
            if (!option->take(argv[++i]))
                return false;
        } else if (arg == QLatin1String("--verbose")) {
            args->verbose = true;
        } else if (!arg.startsWith(u'-') && positional < 2) {
            bool ok = false;
            if (positional++ == 0)
                args->trials = arg.toLongLong(&ok);
            else
                args->seed = arg.toUInt(&ok);
            if (!ok)
                return false;
        } else {
            return false;
        }
    }
    if (args->kinds.isEmpty()) {
        for (int k = 0; k < kindCount; ++k)
            args->kinds.append(Kind(k));
    }
    return true;
}

// The trials of a run, kind after kind for each seed.
template <typename Kind>
QList<Job<Kind>> jobsOf(const RunArgs<Kind> &args)
{
    QList<Job<Kind>> jobs;
    for (qint64 i = 0; i < args.trials; ++i) {
        for (Kind k : args.kinds)
            jobs.append({k, quint32(args.seed + quint32(i))});
    }
    return jobs;
}

} // namespace CampaignCommon
