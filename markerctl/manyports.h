#pragma once

#include "ctlrunner.h"

#include <QList>
#include <QStringList>

// The command on several markers at once, as a service bench works: each port on its own
// thread with its own session, so a marker that fails or goes silent neither stops nor slows
// the others. Every line of a marker's messages and progress starts with its port; a table of
// port, result and time ends the run. Exit code: 0 when every marker succeeded, the common
// code when all failures are of one kind, MixedFailures otherwise.
int runOnPorts(const CtlRequest &request, const QStringList &ports, const CtlOutput &output);

// The exit code of a set of results.
CtlExit combinedExit(const QList<CommandResult> &results);
