#pragma once

#include <QString>
#include <QStringList>

// What the program was asked on its command line. The switches "/e" (erase), "/p" (program),
// "/v" (verify) and "/q" (quit when done) count in any letter case; "--port NAME" names the
// serial port as a person's choice; any other argument is the file, the last one winning.
struct CommandLine
{
    bool erase = false;
    bool program = false;
    bool verify = false;
    bool quit = false;
    QString portName;
    QString fileName;

    // True when the unattended sequence is asked for ("/q" alone is not).
    bool runsSequence() const { return erase || program || verify; }

    // arguments without the program's own path.
    static CommandLine parse(const QStringList &arguments);
};
