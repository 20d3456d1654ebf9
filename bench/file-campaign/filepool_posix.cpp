/*
 * Runs trials in forked worker processes. Jobs are dealt round-robin into one share per worker,
 * and each child runs its share in order. Over a pipe it writes "B i" before trial i and "R i ..."
 * after it, with i counting within the share. The parent polls all pipes and turns R lines into
 * results. When a pipe closes, the parent reaps the child: a trial begun without its R line counts
 * as a crash, and a new child resumes the share after the last reported trial. A SIGALRM in the
 * child ends a trial past its real-time bound with a HANG line.
 */
#include "filepool.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace FileCampaign {

namespace {

// The worker's line for a trial the real-time bound ends, written from the signal handler.
char g_hangLine[128];
// Refilled before each trial, so the handler only has to write bytes that are already formatted.
int g_hangLength = 0;
int g_resultFd = -1;

// Writes the prepared HANG line and ends the child at once. The parent reads that R line first, so
// started is cleared and the closing pipe adds no crash.
void onAlarm(int)
{
    [[maybe_unused]] const ssize_t n = ::write(g_resultFd, g_hangLine, size_t(g_hangLength));
    _exit(0);
}

void writeAll(int fd, const std::string &text)
{
    size_t off = 0;
    // Loops over partial writes and retries after EINTR. Any other error, or a write of zero
    // bytes, drops the rest of the text.
    while (off < text.size()) {
        const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

std::string oneField(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\t', u' ');
    return text.toStdString();
}

// Worker: "B i" before trial i, "R i class<TAB>cause<TAB>detail" after it.
[[noreturn]] void work(const QList<Job> &jobs, qsizetype from, int fd, int realSeconds,
                       const QString &keepFolder)
{
    int argc = 1;
    char name[] = "file-campaign";
    char *argv[] = {name, nullptr};
    // Each child builds its own QCoreApplication after the fork; the parent's is not used.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false\nqt.*=false"));
    g_resultFd = fd;
    signal(SIGALRM, onAlarm);
    for (qsizetype i = from; i < jobs.size(); ++i) {
        // Formatted before the alarm is armed, with the trial's local index and the HANG class
        // number.
        g_hangLength = std::snprintf(g_hangLine, sizeof g_hangLine,
                                     "R %lld %d\thang\tpast %d s of real time\n", qlonglong(i),
                                     int(Class::Hang), realSeconds);
        writeAll(fd, "B " + std::to_string(i) + "\n");
        // Armed just before the trial and cleared just after it, so the bound covers only the
        // trial itself.
        alarm(unsigned(realSeconds));
        const Outcome o = runFileTrial(jobs[i].kind, jobs[i].seed, keepFolder);
        alarm(0);
        writeAll(fd, "R " + std::to_string(i) + " " + std::to_string(int(o.cls)) + "\t"
                         + oneField(o.cause) + "\t" + oneField(o.detail) + "\n");
    }
    _exit(0);
}

struct Worker
{
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
    qsizetype started = -1; // the trial begun and not yet reported
};

bool parseResult(const std::string &line, long long *index, Outcome *o)
{
    int cls = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "R %lld %d%n", index, &cls, &used) < 2 || cls < 0 || cls >= ClassCount)
        return false;
    const QString rest = QString::fromStdString(line.substr(size_t(used)));
    const QStringList fields = rest.split(u'\t');
    o->cls = Class(cls);
    o->cause = fields.value(1);
    o->detail = fields.value(2);
    return true;
}

} // namespace

void runPool(const QList<Job> &jobs, int workers, int realSecondsPerTrial, const QString &keepFolder,
             const std::function<void(const JobResult &)> &done)
{
    // With workers below 1 there is still one share. For example, 10 jobs over 3 workers give
    // shares of 4, 3 and 3, with jobs 0, 3, 6 and 9 in share 0.
    std::vector<QList<Job>> shares(size_t(qMax(1, workers)));
    for (qsizetype i = 0; i < jobs.size(); ++i)
        shares[size_t(i) % shares.size()].append(jobs[i]);
    std::vector<Worker> pool(shares.size());
    std::vector<qsizetype> next(shares.size(), 0);

    const auto spawn = [&](size_t w) {
        // A fully reported share gets no new child; its fd stays -1 and it drops out of polling.
        if (next[w] >= shares[w].size())
            return;
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        // Flushing before the fork keeps buffered output from being written twice, once by each
        // process.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            work(shares[w], next[w], fds[1], realSecondsPerTrial, keepFolder);
        }
        ::close(fds[1]);
        // started is -1 until the child's first "B" line arrives.
        pool[w] = {pid, fds[0], {}, -1};
    };
    for (size_t w = 0; w < pool.size(); ++w)
        spawn(w);

    const auto report = [&](size_t w, qsizetype local, const Outcome &o) {
        done({shares[w][local], o});
        // next follows the last reported index, so a respawned child skips that trial. For
        // example, a crash in local trial 3 after 0-2 were reported reports 3 as CRASH and
        // restarts at 4.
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
        // Waits with no timeout; each child bounds its own trials with the alarm.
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
                // pending keeps an unfinished line until the rest of it comes in a later read.
                worker.pending.append(buffer, size_t(n));
                size_t eol;
                while ((eol = worker.pending.find('\n')) != std::string::npos) {
                    const std::string line = worker.pending.substr(0, eol);
                    worker.pending.erase(0, eol + 1);
                    if (line.rfind("B ", 0) == 0) {
                        worker.started = qsizetype(std::stoll(line.substr(2)));
                        continue;
                    }
                    long long index = 0;
                    Outcome o;
                    // Lines that are neither "B" nor a well-formed "R" are skipped.
                    if (!parseResult(line, &index, &o))
                        continue;
                    worker.started = -1;
                    report(w, qsizetype(index), o);
                }
                continue;
            }
            // n is 0 at end of file or negative on an error; only EINTR is retried, and anything
            // else counts as the worker gone.
            if (n < 0 && errno == EINTR)
                continue;
            // The worker is gone: finished, or died inside a trial.
            ::close(worker.fd);
            worker.fd = -1;
            int status = 0;
            waitpid(worker.pid, &status, 0);
            if (worker.started >= 0) {
                Outcome o;
                o.cls = Class::Crash;
                o.cause = QStringLiteral("crash");
                // The detail gives the signal number and its name, or the exit code.
                o.detail = WIFSIGNALED(status)
                    ? QStringLiteral("signal %1 (%2)")
                          .arg(WTERMSIG(status))
                          .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))))
                    : QStringLiteral("worker exited with %1").arg(WEXITSTATUS(status));
                report(w, worker.started, o);
            }
            spawn(w);
        }
    }
}

} // namespace FileCampaign
