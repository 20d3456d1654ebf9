/*
 * Spreads the seeds over forked workers, each of which runs its share in order and streams one
 * text line per log line, finding and tally, ending each run with a result line, over a pipe to
 * the parent. The parent polls every open pipe, puts lines back together, collects each worker's
 * lines until the result line, and hands each finished run to done. When a pipe closes in the
 * middle of a run, that run is reported as a crash, and a new worker resumes the share after the
 * last reported run. A run that passes the real-time bound reports itself as a hang from the alarm
 * handler.
 */
#include "runpool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace PersonCampaign {

namespace {

// The worker's line for a run the real-time bound ends, written from the signal handler.
char g_hangLine[128];
int g_hangLength = 0;
int g_resultFd = -1;

// Runs in the signal handler, so it only writes the line prepared before the run and leaves with
// _exit. The pipe then receives a hang finding and a Hang result with 0 steps, and the worker
// ends.
void onAlarm(int)
{
    [[maybe_unused]] const ssize_t n = ::write(g_resultFd, g_hangLine, size_t(g_hangLength));
    _exit(0);
}

// Retries a write that a signal interrupted, keeps going after partial writes, and gives up on an
// error or a zero-byte write.
void writeAll(int fd, const std::string &text)
{
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

// Tabs and newlines are replaced by spaces so that a text stays one field on one line of the
// protocol.
std::string oneField(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\t', u' ');
    return text.toStdString();
}

// Worker: "B i" before run i; "L i text" per log line, "F i cause<TAB>detail" per finding,
// "T i what<TAB>count" per tally, then "R i class<TAB>steps".
[[noreturn]] void work(const QList<quint32> &seeds, qsizetype from, int fd, int realSeconds,
                       bool withLog, const std::function<void()> &workerStart,
                       const std::function<Outcome(quint32)> &runOne)
{
    workerStart();
    g_resultFd = fd;
    signal(SIGALRM, onAlarm);
    for (qsizetype i = from; i < seeds.size(); ++i) {
        // The hang line is formatted here for each run because the handler cannot format anything
        // safely.
        g_hangLength = std::snprintf(g_hangLine, sizeof g_hangLine,
                                     "F %lld hang\tpast %d s of real time\nR %lld %d\t0\n",
                                     qlonglong(i), realSeconds, qlonglong(i), int(Class::Hang));
        writeAll(fd, "B " + std::to_string(i) + "\n");
        alarm(unsigned(realSeconds));
        const Outcome o = runOne(seeds[i]);
        alarm(0);
        std::string out;
        if (withLog) {
            for (const QString &line : o.log)
                out += "L " + std::to_string(i) + " " + oneField(line) + "\n";
        }
        for (const Finding &f : o.findings)
            out += "F " + std::to_string(i) + " " + oneField(f.cause) + "\t" + oneField(f.detail) + "\n";
        for (auto t = o.tally.cbegin(); t != o.tally.cend(); ++t)
            out += "T " + std::to_string(i) + " " + oneField(t.key()) + "\t" + std::to_string(t.value()) + "\n";
        out += "R " + std::to_string(i) + " " + std::to_string(int(o.cls)) + "\t"
             + std::to_string(o.steps) + "\n";
        writeAll(fd, out);
    }
    // _exit keeps the forked child from running exit handlers and static destructors it shares
    // with the parent.
    _exit(0);
}

struct Worker
{
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
    // -1 between runs. A pipe that closes while this is set means the worker died during that run.
    qsizetype started = -1; // the run begun and not yet reported
    QStringList log;
    QList<Finding> findings;
    QMap<QString, int> tally;
};

// %n records where the class ends. For example, "R 7 1\t12" gives index 7 and class 1, and the
// remaining "\t12" splits into "" and "12", so the step count is 12. Lines whose class is out of
// range are rejected.
bool parseResult(const std::string &line, long long *index, Outcome *o)
{
    int cls = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "R %lld %d%n", index, &cls, &used) < 2 || cls < 0 || cls >= ClassCount)
        return false;
    const QStringList fields = QString::fromStdString(line.substr(size_t(used))).split(u'\t');
    o->cls = Class(cls);
    o->steps = fields.value(1).toInt();
    return true;
}

} // namespace

void runPool(const QList<quint32> &seeds, int workers, int realSecondsPerRun, bool withLog,
             const std::function<void()> &workerStart,
             const std::function<Outcome(quint32)> &runOne,
             const std::function<void(const RunResult &)> &done)
{
    // Seeds are dealt out round-robin. With 5 seeds and 2 workers the shares are seeds 0, 2, 4 and
    // seeds 1, 3. A worker count below 1 gives one share.
    std::vector<QList<quint32>> shares(size_t(qMax(1, workers)));
    for (qsizetype i = 0; i < seeds.size(); ++i)
        shares[size_t(i) % shares.size()].append(seeds[i]);
    std::vector<Worker> pool(shares.size());
    std::vector<qsizetype> next(shares.size(), 0);

    // Starts no worker once the share is used up, which is how the pool drains. Stdio is flushed
    // before fork so the child does not write the parent's buffered output a second time.
    const auto spawn = [&](size_t w) {
        if (next[w] >= shares[w].size())
            return;
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            work(shares[w], next[w], fds[1], realSecondsPerRun, withLog, workerStart, runOne);
        }
        ::close(fds[1]);
        pool[w] = {pid, fds[0], {}, -1, {}, {}, {}};
    };
    for (size_t w = 0; w < pool.size(); ++w)
        spawn(w);

    // local indexes the worker's share. The collected lines are attached to the outcome, and the
    // findings that were streamed come before any crash finding. next moves past the reported run
    // so that a respawned worker starts after it.
    const auto report = [&](size_t w, qsizetype local, Outcome o) {
        o.log = pool[w].log;
        o.findings = pool[w].findings + o.findings;
        o.tally = pool[w].tally;
        pool[w].log.clear();
        pool[w].findings.clear();
        pool[w].tally.clear();
        done({shares[w][local], o});
        next[w] = local + 1;
    };

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        for (size_t w = 0; w < pool.size(); ++w) {
            if (pool[w].fd >= 0) {
                fds.push_back({pool[w].fd, POLLIN, 0});
                which.push_back(w);
            }
        }
        if (fds.empty())
            break;
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("poll");
            std::exit(2);
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            const size_t w = which[k];
            Worker &worker = pool[w];
            char buffer[4096];
            const ssize_t n = ::read(worker.fd, buffer, sizeof buffer);
            if (n > 0) {
                worker.pending.append(buffer, size_t(n));
                size_t eol;
                // Only whole lines are handled. A partial line stays in pending until the rest
                // arrives.
                while ((eol = worker.pending.find('\n')) != std::string::npos) {
                    const std::string line = worker.pending.substr(0, eol);
                    worker.pending.erase(0, eol + 1);
                    if (line.rfind("B ", 0) == 0) {
                        // A new run begins, so whatever was collected for an earlier run that
                        // never reported is dropped.
                        worker.started = qsizetype(std::stoll(line.substr(2)));
                        worker.log.clear();
                        worker.findings.clear();
                        worker.tally.clear();
                        continue;
                    }
                    if (line.rfind("L ", 0) == 0 || line.rfind("F ", 0) == 0 || line.rfind("T ", 0) == 0) {
                        const size_t at = line.find(' ', 2);
                        const QString text =
                            at == std::string::npos ? QString() : QString::fromStdString(line.substr(at + 1));
                        const qsizetype tab = text.indexOf(u'\t');
                        if (line[0] == 'L')
                            worker.log << text;
                        else if (line[0] == 'F')
                            worker.findings.append({text.left(tab), tab < 0 ? QString() : text.mid(tab + 1)});
                        else
                            worker.tally[text.left(tab)] += text.mid(tab + 1).toInt();
                        continue;
                    }
                    long long index = 0;
                    Outcome o;
                    // Lines that are not a valid result are skipped.
                    if (!parseResult(line, &index, &o))
                        continue;
                    worker.started = -1;
                    report(w, qsizetype(index), o);
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The worker is gone: finished, or died inside a run.
            ::close(worker.fd);
            worker.fd = -1;
            int status = 0;
            waitpid(worker.pid, &status, 0);
            if (worker.started >= 0) {
                Outcome o;
                o.cls = Class::Crash;
                o.findings.append({QStringLiteral("crash"), {}});
                o.findings.last().detail = WIFSIGNALED(status)
                    ? QStringLiteral("signal %1 (%2)")
                          .arg(WTERMSIG(status))
                          .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))))
                    : QStringLiteral("worker exited with %1").arg(WEXITSTATUS(status));
                report(w, worker.started, o);
            }
            // A worker that finished its share is not replaced; otherwise a fresh one takes the
            // runs that remain.
            spawn(w);
        }
    }
}

} // namespace PersonCampaign
