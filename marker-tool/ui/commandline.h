#pragma once

#include <QString>
#include <QStringList>

// What the program was asked on its command line. The switches "/e" (erase), "/p" (program),
// "/v" (verify) and "/q" (quit when done) count in any letter case; "--port NAME" names the
// serial port as a person's choice; "--yes" answers every question without a person;
// "--encode-firmware HEX" makes a firmware file and does nothing else; "--help" and "--version"
// answer on standard output before anything else happens; any other argument is the file, the
// last one winning.
struct CommandLine
{
    bool erase = false;
    bool program = false;
    bool verify = false;
    bool quit = false;
    bool yes = false;
    QString portName;
    QString fileName;
    // The HEX file to turn into a firmware file; empty when not asked.
    QString encodeFirmware;
    // "--help", "-h" or "/?"; "--version".
    bool help = false;
    bool version = false;

    // True when the unattended sequence is asked for ("/q" alone is not).
    bool runsSequence() const { return erase || program || verify; }

    // arguments without the program's own path.
    static CommandLine parse(const QStringList &arguments);

    // What --help and --version print.
    static QString helpText();
    static QString versionText();
};
