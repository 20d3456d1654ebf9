/*
 * Runs one request on several ports at once, each on its own QThread that writes only its own slot
 * of a results list. When standard error is a terminal, each port's output goes to a shared
 * ProgressBoard. Otherwise a PrefixedLines per port emits whole lines under one shared mutex. All
 * threads are started before any is waited on. The finished results become either a table or
 * per-port JSON, and are folded into a single exit code.
 */
#include "manyports.h"

#include "consoleperson.h"
#include "progressboard.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <memory>

namespace {

// Lines from several threads, each whole and marked with its port.
class PrefixedLines
{
public:
    // The mutex is shared by every port's instance, so two ports' lines never interleave within a
    // line.
    PrefixedLines(std::function<void(const QString &)> write, QString prefix, QMutex &mutex)
        : m_write(std::move(write)), m_prefix(std::move(prefix)), m_mutex(mutex)
    {
    }

    // Buffers text until a line feed, then writes each complete line trimmed and prefixed. The
    // tail stays pending. Example: "abc\nde" writes "[P] abc\n" and keeps "de" for the next call.
    // Empty lines are dropped.
    void operator()(const QString &text)
    {
        m_pending += text;
        qsizetype end;
        while ((end = m_pending.indexOf(u'\n')) >= 0) {
            const QString line = printableName(m_pending.left(end).trimmed());
            m_pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            // Only the write is locked; the pending buffer belongs to this port alone.
            const QMutexLocker lock(&m_mutex);
            m_write(m_prefix + line + u'\n');
        }
    }

private:
    std::function<void(const QString &)> m_write;
    QString m_prefix;
    QMutex &m_mutex;
    QString m_pending;
};

// Rounds to one decimal, for example 1234 ms gives "1.2s".
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1) + u's';
}

} // namespace

// Successes are skipped, and an empty or all-ok list gives Success. The first failure's code is
// kept, and a later failure with a different code returns MixedFailures at once. Several failures
// with the same code give that code.
CtlExit combinedExit(const QList<CommandResult> &results)
{
    CtlExit combined = CtlExit::Success;
    for (const CommandResult &r : results) {
        if (r.ok())
            continue;
        if (combined == CtlExit::Success)
            combined = r.exit;
        else if (combined != r.exit)
            return CtlExit::MixedFailures;
    }
    return combined;
}

int runOnPorts(const CtlRequest &request, const QStringList &ports, const CtlOutput &output)
{
    QMutex errMutex;
    // Sized up front so thread i writes only results[i]. No lock is needed because results are
    // read only after every thread has been waited on.
    QList<CommandResult> results(ports.size());
    // On a terminal one line per marker redrawn in place; elsewhere plain lines, each whole.
    std::unique_ptr<ProgressBoard> board;
    if (ConsolePerson::standardErrorIsTerminal())
        board = std::make_unique<ProgressBoard>(ports, output.err);
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const QString port = ports.at(i);
        std::function<void(const QString &)> sink;
        if (board) {
            sink = board->sink(int(i));
        } else {
            // Held by shared_ptr because the std::function is copied into the thread's lambda, and
            // all copies must share one pending buffer.
            auto lines = std::make_shared<PrefixedLines>(output.err, QStringLiteral("[%1] ").arg(printableName(port)), errMutex);
            sink = [lines](const QString &text) { (*lines)(text); };
        }
        // The board puts "[PORT] " before each marker's bar.
        const int prefix = int(printableName(port).size()) + 3;
        // request and results are captured by reference; this holds only because every thread is
        // waited on below, before this function returns.
        threads.emplace_back(QThread::create([&request, &results, i, port, sink, prefix, bar = bool(board)] {
            results[i] = runOnPort(request, port, sink, false, bar, prefix);
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();

    if (!request.json) {
        // The column is at least 4 wide so the "PORT" header fits. printableName keeps a name's
        // length, so port.size() matches the printed width.
        qsizetype width = 4;
        for (const QString &port : ports)
            width = std::max(width, port.size());
        output.out(QStringLiteral("%1  %2  %3  %4\n")
                       .arg(QStringLiteral("PORT").leftJustified(width), QStringLiteral("RESULT").leftJustified(18),
                            QStringLiteral("TIME").rightJustified(7), QStringLiteral("DETAILS")));
        for (const CommandResult &r : std::as_const(results))
            output.out(QStringLiteral("%1  %2  %3  %4\n")
                           .arg(printableName(r.port).leftJustified(width), exitName(r.exit).leftJustified(18),
                                seconds(r.elapsedMs).rightJustified(7), printableName(r.message)));
    } else {
        // In JSON mode each result is printed with a sink that discards its error-side output.
        for (const CommandResult &r : std::as_const(results))
            printResult(request, r, {output.out, [](const QString &) {}});
    }
    return int(combinedExit(results));
}
