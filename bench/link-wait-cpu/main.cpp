// Waits on a silent pseudo-terminal with BootLink::readPacketRaw through the real SerialPort
// and prints how much CPU the waiting costs. A wait that spins shows up as ~100%.
#include "benchplatform.h"
#include "bootlink.h"
#include "serialport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption("seconds", "How long to wait in total (half of it with an idle hook).", "s", "5");
    QCommandLineOption timeoutOption("timeout", "Time-out of each receive, ms.", "ms", "1000");
    parser.addOption(secondsOption);
    parser.addOption(timeoutOption);
    parser.process(app);
    const double totalSeconds = parser.value(secondsOption).toDouble();
    const int timeoutMs = parser.value(timeoutOption).toInt();

    // The silent peer: a pty master that nobody writes to.
    SilentPty pty;
    QString error;
    if (!pty.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString slavePath = pty.slavePath();

    BootLink link;
    link.port()->setPortName(slavePath);
    link.port()->setBaudRate(115200);
    if (link.open() != Result::Success) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(slavePath));
        return 1;
    }

    // A pty has no modem lines: the adapter warns once and carries on.
    link.assertReset();
    link.assertBreak();
    link.releaseIntoBootloader();

    // One packet through the pty first, so the figure is for a working line.
    const QByteArray frame = BootLink::framePacket(QByteArray("\x01\x02\x03", 3));
    if (!pty.write(frame)) {
        std::perror("write");
        return 1;
    }
    QByteArray reply;
    if (link.readPacket(reply, 2000) != Result::Success || reply != "\x01\x02\x03") {
        std::fprintf(stderr, "the sanity packet did not come through\n");
        return 1;
    }

    // Without an idle hook the link sleeps through each wait; with one (as the window passes)
    // it wakes every few milliseconds to serve it. Both must stay far from a spinning core.
    bool allTimedOut = true;
    const auto measure = [&](const char *label) {
        QElapsedTimer wall;
        const double cpuBefore = processCpuSeconds();
        wall.start();
        int receives = 0;
        int timeouts = 0;
        while (wall.elapsed() < qint64(totalSeconds * 500)) {
            QByteArray out;
            ++receives;
            if (link.readPacketRaw(out, timeoutMs) == Result::TimedOut)
                ++timeouts;
        }
        const double waited = wall.elapsed() / 1000.0;
        const double cpu = processCpuSeconds() - cpuBefore;
        std::printf("%s: waited %.2f s in %d receives (%d timed out)\n", label, waited, receives,
                    timeouts);
        std::printf("%s: cpu %.3f s, %.2f%% of one core per second of waiting\n", label, cpu,
                    100.0 * cpu / waited);
        allTimedOut = allTimedOut && timeouts == receives;
    };
    measure("no idle hook");
    int hookCalls = 0;
    link.setIdleHook([&hookCalls] { ++hookCalls; });
    measure("empty idle hook");
    std::printf("idle hook served %d times\n", hookCalls);
    link.close();

    return allTimedOut ? 0 : 1;
}
