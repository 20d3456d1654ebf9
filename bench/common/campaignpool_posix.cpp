/*
 * Deals trial numbers round-robin into one share per worker, forks a child per share that runs its
 * trials in order and reports over a pipe, and polls every open pipe from the parent. A worker
 * writes "B k" before the k-th trial of its share and "R k outcome" after it. The parent records
 * the begun position and hands each parsed result to trials.finished. When a pipe reaches end of
 * file, the parent reaps the child, reports any trial it had begun and not finished as crashed,
 * and forks a new worker from the next position of that share; the loop ends when no pipe is open.
 */
#include "campaignpool.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace CampaignCommon {

namespace {

// The worker's line for a trial the real-time bound ends, written from the signal handler:
// made before the trial starts and left alone while it runs.
std::string g_hangLine;
// Raw pointer and length of g_hangLine, set before the alarm is armed, so the handler only has to
// call write and _exit, both async-signal-safe.
const char *g_hangData = nullptr;
size_t g_hangLength = 0;
int g_resultFd = -1;

// Fires when a trial outlives the real-time bound: the prepared hung result goes to the parent and
// the worker exits with 0, so the parent reads an ordinary result line instead of counting a
// crash.
void onAlarm(int)
{
    [[maybe_unused]] const ssize_t n = ::write(g_resultFd, g_hangData, g_hangLength);
    _exit(0);
}

// Retries on EINTR; any other error or a zero-byte write ends the loop silently, leaving the line
// partly written.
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

// Worker: "B k" before the k-th trial of its share, "R k outcome" after it.
[[noreturn]] void work(const std::vector<qsizetype> &share, size_t from, int fd, int realSeconds,
                       const PoolTrials &trials)
{
    // argc and argv are passed by reference to makeApplication, so they sit on this frame, which
    // lasts as long as the worker does.
    int argc = 1;
    std::string name = trials.programName;
    char *argv[] = {name.data(), nullptr};
    const std::unique_ptr<QCoreApplication> app = trials.makeApplication
                                                      ? trials.makeApplication(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    // TESSARY_CAMPAIGN_LOG=1 keeps the tool's warnings, for a trial replayed on its own.
    if (qEnvironmentVariableIsEmpty("TESSARY_CAMPAIGN_LOG"))
        QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false\nqt.*=false"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("tessary.*.debug=false\nqt.*=false"));
    g_resultFd = fd;
    signal(SIGALRM, onAlarm);
    for (size_t k = from; k < share.size(); ++k) {
        const std::string position = std::to_string(k);
        // Rebuilt for each position before the alarm is armed, so the handler never reads a string
        // that is being changed.
        g_hangLine = "R " + position + " " + trials.hungText + "\n";
        g_hangData = g_hangLine.data();
        g_hangLength = g_hangLine.size();
        // If the worker dies before the R line, this tells the parent which trial it died in.
        writeAll(fd, "B " + position + "\n");
        alarm(unsigned(realSeconds));
        const std::string outcome = trials.run(share[k]);
        // Disarmed before the result is written, so a trial that ended in time cannot also be
        // reported as hung.
        alarm(0);
        writeAll(fd, "R " + position + " " + outcome + "\n");
    }
    // _exit skips the static destructors and atexit handlers the child inherited from the parent.
    _exit(0);
}

struct Worker
{
    // The parent's view of one child: the pid to reap, the read end of its pipe (-1 once closed),
    // and the bytes read that do not yet end in a newline.
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
    qsizetype started = -1; // the trial begun and not yet reported, by its place in the share
};

// A result line's place in the worker's share and the outcome's text.
bool parseResult(const std::string &line, size_t *position, std::string *outcome)
{
    long long k = 0;
    int used = 0;
    // %n stores how many characters were consumed, including the spaces after the number, so the
    // outcome starts there: for "R 3 ok", k is 3, used is 4 and the outcome is "ok". No number, or
    // a negative one, rejects the line.
    if (std::sscanf(line.c_str(), "R %lld %n", &k, &used) < 1 || k < 0)
        return false;
    *position = size_t(k);
    *outcome = line.substr(size_t(used));
    return true;
}

// Gives the signal number and its name for a worker killed by a signal, otherwise its exit code.
QString howItDied(int status)
{
    return WIFSIGNALED(status) ? QStringLiteral("signal %1 (%2)")
                                     .arg(WTERMSIG(status))
                                     .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))))
                               : QStringLiteral("worker exited with %1").arg(WEXITSTATUS(status));
}

} // namespace

void runPoolTrials(qsizetype count, int workers, int realSecondsPerTrial, const PoolTrials &trials)
{
    // Each worker takes every workers-th trial; a worker that dies is replaced for the rest.
    std::vector<std::vector<qsizetype>> shares(size_t(qMax(1, workers)));
    // With 10 trials and 3 workers the shares are {0,3,6,9}, {1,4,7} and {2,5,8}; a worker count
    // below 1 becomes one.
    for (qsizetype i = 0; i < count; ++i)
        shares[size_t(i) % shares.size()].push_back(i);
    std::vector<Worker> pool(shares.size());
    // next[w] is the first position in share w not yet reported, which is where a replacement
    // worker starts.
    std::vector<size_t> next(shares.size(), 0);

    // An exhausted share spawns nothing, so its slot keeps fd -1 and drops out of polling.
    const auto spawn = [&](size_t w) {
        if (next[w] >= shares[w].size())
            return;
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        // Flushing before fork keeps buffered output from being written twice, once by each
        // process.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            work(shares[w], next[w], fds[1], realSecondsPerTrial, trials);
        }
        ::close(fds[1]);
        pool[w] = {pid, fds[0], {}, -1};
    };
    for (size_t w = 0; w < pool.size(); ++w)
        spawn(w);

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        for (size_t w = 0; w < pool.size(); ++w) {
            if (pool[w].fd >= 0) {
                fds.push_back({pool[w].fd, POLLIN, 0});
                which.push_back(w);
            }
        }
        // No open pipe left means every share is done.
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
                while ((eol = worker.pending.find('\n')) != std::string::npos) {
                    const std::string line = worker.pending.substr(0, eol);
                    worker.pending.erase(0, eol + 1);
                    // A position still held in started when the pipe closes is reported as
                    // crashed.
                    if (line.rfind("B ", 0) == 0) {
                        worker.started = qsizetype(std::stoll(line.substr(2)));
                        continue;
                    }
                    size_t position = 0;
                    std::string outcome;
                    // A line that does not parse, or whose outcome finished rejects, leaves
                    // started and next unchanged.
                    if (!parseResult(line, &position, &outcome)
                        || !trials.finished(shares[w][position], outcome))
                        continue;
                    worker.started = -1;
                    next[w] = position + 1;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The worker is gone: finished, or died inside a trial.
            ::close(worker.fd);
            worker.fd = -1;
            int status = 0;
            // Blocks until this child exits, which gives the status that howItDied describes.
            waitpid(worker.pid, &status, 0);
            // A worker that reported every trial it began has started at -1, so its exit counts
            // nothing.
            if (worker.started >= 0) {
                const size_t position = size_t(worker.started);
                trials.crashed(shares[w][position], howItDied(status));
                next[w] = position + 1;
            }
            // Resumes the share at next[w]; once the share is done, spawn does nothing and the
            // slot stays closed.
            spawn(w);
        }
    }
}

} // namespace CampaignCommon
