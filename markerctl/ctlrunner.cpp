/*
 * Carries out a parsed request: it checks the inputs, lists ports directly for the ports command,
 * picks the ports, and runs a MarkerJob on one port here or hands several ports to runOnPorts. All
 * text goes through CtlOutput's two callbacks, so tests can capture what would reach standard
 * output and standard error.
 */
#include "ctlrunner.h"

#include "consoleperson.h"
#include "inputchecks.h"
#include "interruption.h"
#include "manyports.h"
#include "markerjob.h"
#include "portlisting.h"
#include "ratememory.h"
#include "ratenegotiation.h"

#include <QJsonDocument>

#include <cstdio>

namespace {

// Text is converted to the local 8-bit encoding and flushed on each call, so progress appears at
// once and standard output and error keep the order they were written in.
void writeTo(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

// With --json each result is one compact JSON line on out, with a failure's message also on err.
// As text, the report lines go to out and a failure's message to err. A success without report
// lines prints its message on out instead.
void printResult(const CtlRequest &request, const CommandResult &result, const CtlOutput &output)
{
    if (request.json) {
        output.out(QString::fromUtf8(QJsonDocument(result.toJson(commandName(request.command)))
                                         .toJson(QJsonDocument::Compact))
                   + u'\n');
        if (!result.ok())
            output.err(QStringLiteral("markerctl: ") + result.message + u'\n');
        return;
    }
    for (const QString &line : result.report)
        output.out(line + u'\n');
    if (!result.ok())
        output.err(QStringLiteral("markerctl: ") + result.message + u'\n');
    else if (result.report.isEmpty())
        output.out(result.message + u'\n');
}

CtlOutput CtlOutput::standard()
{
    return {[](const QString &text) { writeTo(stdout, text); },
            [](const QString &text) { writeTo(stderr, text); }};
}

// Each call builds its own person, rate memory and job. The job gets a pointer to the local rates,
// and both live only for this call.
CommandResult runOnPort(const CtlRequest &request, const QString &port,
                        std::function<void(const QString &)> err, bool alone, bool bar,
                        int columnsBefore)
{
    ConsolePerson person =
        ConsolePerson::forThisProcess(request.yes, std::move(err), alone, bar, columnsBefore);
    // Rates found on a port serve the next run on it: its connect starts there, no climb.
    StoredRateMemory rates;
    MarkerJob job(request, port, person);
    job.session().rateNegotiation().setMemory(&rates);
    job.setStopCheck(interruptRequested);
    return job.run();
}

int runRequest(const CtlRequest &request, const CtlOutput &output)
{
    // Inputs are checked first, so a bad file fails before any port is opened.
    if (std::optional<CommandResult> problem = checkInputs(request)) {
        printResult(request, *problem, output);
        return int(problem->exit);
    }
    // Listing ports needs no marker connection.
    if (request.command == CtlRequest::Command::Ports) {
        const CommandResult result = PortListing::list(systemPorts());
        printResult(request, result, output);
        return int(result.exit);
    }
    QStringList ports = request.ports;
    if (request.allPorts) {
        ports = PortListing::acceptedPorts(systemPorts());
        if (ports.isEmpty()) {
            const CommandResult none = CommandResult::failure(
                CtlExit::NoMarker, QStringLiteral("--all: no port the automatic selection accepts"));
            printResult(request, none, output);
            return int(none.exit);
        }
    }
    // With no ports, value(0) gives an empty name, which means the automatic selection. A single
    // marker may ask questions and draws a progress bar.
    if (ports.size() <= 1) {
        const CommandResult result = runOnPort(request, ports.value(0), output.err, true, true);
        printResult(request, result, output);
        return int(result.exit);
    }
    return runOnPorts(request, ports, output);
}
