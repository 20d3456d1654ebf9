#pragma once

#include "commandresult.h"
#include "ctlcommandline.h"

#include <QString>

#include <functional>

// Where markerctl's results go: standard output for results and JSON, standard error for the
// rest. Tests give their own.
struct CtlOutput
{
    std::function<void(const QString &)> out;
    std::function<void(const QString &)> err;
    static CtlOutput standard();
};

// Runs a parsed request: checks its files, picks the ports, runs the command on each marker
// and prints the results. Returns the exit code.
int runRequest(const CtlRequest &request, const CtlOutput &output);

// The command on one port (empty: the automatic selection), with its own session, on the
// calling thread. Messages and progress of this marker go to err. alone: the only marker of
// the run, which may ask on the terminal. bar: progress as a bar on a terminal, in its
// width less the columns something else puts before it on the line.
CommandResult runOnPort(const CtlRequest &request, const QString &port,
                        std::function<void(const QString &)> err, bool alone, bool bar,
                        int columnsBefore = 0);

// One result as --json or as text: the report on out, a failure's reason on err.
void printResult(const CtlRequest &request, const CommandResult &result, const CtlOutput &output);
