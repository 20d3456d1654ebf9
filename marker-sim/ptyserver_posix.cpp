// The POSIX side of the pty program: pseudo-terminal, signals and the serving loop.
#include "ptyserver.h"

#include "simlog.h"
#include "simmarker.h"
#include "slavebaud.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminatingSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void installSignalHandlers()
{
    if (::pipe(signalPipe) == 0) {
        ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool slaveIsClosed(int master)
{
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Only a pipe, socket or terminal can close to say that the owner has gone; /dev/null or a file
// is at its end from the start, as for a program started in the background by a script.
bool stdinCanSignalAnEnd()
{
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0)
        return false;
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(STDIN_FILENO);
}

} // namespace

PtyServer::PtyServer() = default;

PtyServer::~PtyServer()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyServer::open(QString *error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const char *name = ::ptsname(m_master);
    if (!name) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Raw from the start, so nothing the target sends is echoed or translated before the
    // port adapter opens the slave and sets its own modes.
    termios modes{};
    if (::tcgetattr(m_master, &modes) == 0) {
        ::cfmakeraw(&modes);
        ::tcsetattr(m_master, TCSANOW, &modes);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyServer::serve(SimMarker &marker, const Options &options)
{
    installSignalHandlers();
    QElapsedTimer clock;
    clock.start();
    const auto byteNsAt = [](qint64 baud) { return baud > 0 ? 10'000'000'000LL / baud : 0; };
    const bool followHost = options.maxBaud > 0;
    if (followHost)
        marker.lineRates().setMaxBaud(options.maxBaud);
    qint64 inputClock = 0;  // when the last received byte has fully crossed the wire
    qint64 outputClock = 0; // when the last queued byte will have
    QByteArray pending;     // bytes the target still has to send, with their due times
    std::deque<qint64> due;
    bool slaveOpen = !slaveIsClosed(m_master);
    bool stdinOpen = options.watchStdin && stdinCanSignalAnEnd();
    bool writeBlocked = false;
    char buffer[4096];

    for (;;) {
        const qint64 now = clock.nsecsElapsed();
        // Send what is due.
        if (slaveOpen && !pending.isEmpty() && !writeBlocked) {
            qsizetype count = 0;
            while (count < pending.size() && due[size_t(count)] <= now)
                ++count;
            if (count > 0) {
                const ssize_t n = ::write(m_master, pending.constData(), size_t(count));
                if (n > 0) {
                    pending.remove(0, n);
                    due.erase(due.begin(), due.begin() + n);
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    writeBlocked = true;
                }
            }
        }

        int timeoutMs = -1;
        if (!slaveOpen)
            timeoutMs = 20; // look again for a new user of the slave
        else if (!pending.isEmpty() && !writeBlocked)
            timeoutMs = int(qMax<qint64>(0, (due.front() - clock.nsecsElapsed() + 999'999) / 1'000'000));

        pollfd fds[3];
        int count = 0;
        fds[count++] = {signalPipe[0], POLLIN, 0};
        const int stdinIndex = stdinOpen ? count : -1;
        if (stdinOpen)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        const int masterIndex = slaveOpen ? count : -1;
        if (slaveOpen)
            fds[count++] = {m_master, short(POLLIN | (writeBlocked ? POLLOUT : 0)), 0};
        if (::poll(fds, nfds_t(count), timeoutMs) < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN)
            break; // a terminating signal
        if (stdinIndex >= 0 && (fds[stdinIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break; // standard input closed: the owner has gone
        }
        if (!slaveOpen) {
            if (!slaveIsClosed(m_master)) {
                slaveOpen = true;
                qCDebug(lcSim) << "slave opened";
            }
            continue;
        }
        const short revents = fds[masterIndex].revents;
        if (revents & POLLOUT)
            writeBlocked = false;
        if (revents & POLLIN) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                const qint64 arrived = clock.nsecsElapsed();
                // Read at each arrival: the host may have reopened the port at another rate.
                const qint32 hostBaud = followHost ? slaveBaudRate(m_master) : options.baud;
                const qint64 byteNs = byteNsAt(hostBaud);
                inputClock = qMax(inputClock, arrived) + n * byteNs;
                qint64 holdNs = 0;
                const QByteArray bytes(buffer, n);
                const QByteArray out = followHost ? marker.receiveAt(bytes, hostBaud, &holdNs)
                                                  : marker.receive(bytes, &holdNs);
                qint64 at = qMax(outputClock, (byteNs ? inputClock : arrived) + holdNs);
                for (qsizetype i = 0; i < out.size(); ++i) {
                    at += byteNs;
                    due.push_back(at);
                }
                outputClock = at;
                pending.append(out);
                continue;
            }
        }
        if ((revents & (POLLHUP | POLLERR)) || slaveIsClosed(m_master)) {
            // Nobody holds the slave: the cable is gone, and with it the bootloader's baud lock.
            slaveOpen = false;
            writeBlocked = false;
            pending.clear();
            due.clear();
            marker.resetIntoBootloader();
            qCDebug(lcSim) << "slave closed: bootloader back in autobaud";
            if (options.connectionClosed)
                options.connectionClosed();
        }
    }
}
