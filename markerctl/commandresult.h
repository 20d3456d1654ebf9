#pragma once

#include "ctlexit.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What one command did on one port: its exit code, a one-line summary (the reason when it
// failed), and the command's findings for --json and the printed report.
struct CommandResult
{
    CtlExit exit = CtlExit::Success;
    QString message;
    QJsonObject details;
    // What a person reads on standard output without --json.
    QStringList report;
    QString port;
    qint64 elapsedMs = 0;

    bool ok() const { return exit == CtlExit::Success; }
    static CommandResult failure(CtlExit code, const QString &message)
    {
        CommandResult r;
        r.exit = code;
        r.message = message;
        return r;
    }
    // The JSON object of this result: command, port, ok, exit, result, message, elapsedMs,
    // then the command's own fields.
    QJsonObject toJson(const QString &command) const;
};
