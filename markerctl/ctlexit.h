#pragma once

#include "result.h"

#include <QString>

// markerctl's exit codes: one number per kind of failure, the same for every command, so a
// script can tell a bad file from a silent marker without reading the texts.
enum class CtlExit : int {
    Success = 0,
    // Several markers failed, not all for the same reason.
    MixedFailures = 1,
    Usage = 2,
    // A file argument cannot be opened or read.
    FileUnreadable = 3,
    // A file argument opened but is not a usable file of its kind.
    FileInvalid = 4,
    // No serial port, or no marker answered on it.
    NoMarker = 5,
    // The marker answered but is not in the device database: its memory is unknown.
    UnknownDevice = 6,
    // Reading, erasing, writing or syncing the marker failed.
    OperationFailed = 7,
    // The marker's memory differs from the file.
    VerifyMismatch = 8,
    // A question came up and nobody could answer it (no terminal, no --yes).
    NeedsPerson = 9,
    // Stopped by the person (Ctrl-C) or by a question answered No.
    Aborted = 10,
    // An output file (read, settings, backups) could not be written.
    OutputUnwritable = 11,
    // The firmware was written and verified, but the marker did not answer after its reset:
    // what it runs now was never read.
    NoAnswerAfterReset = 12,
    // settings diff: the file would change settings on the marker (as diff(1) says 1; that
    // one is taken here).
    SettingsDiffer = 13,
};

// The short word for a result in tables and JSON ("verify-mismatch").
QString exitName(CtlExit code);

// How a workflow's result counts for markerctl.
CtlExit exitFor(Result result);
