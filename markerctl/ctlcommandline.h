#pragma once

#include <QString>
#include <QStringList>

// What markerctl was asked to do.
struct CtlRequest
{
    enum class Command {
        Ports,
        Info,
        SettingsGet,
        SettingsSet,
        SettingsDiff,
        BootScreen,
        Update,
        Verify,
        Erase,
        Read,
        Restore,
    };
    // --baud auto, the default: the fastest rate the line holds, found after connecting and
    // remembered per port in markerctl's settings. Any other value is a fixed rate.
    static constexpr qint32 AutomaticBaud = 0;

    Command command = Command::Info;
    // Ports named with --port, in order; none: the automatic selection picks one.
    QStringList ports;
    // --all: every port the automatic selection would accept.
    bool allPorts = false;
    qint32 baud = AutomaticBaud;
    bool yes = false;
    bool json = false;
    // The file argument (settings set/diff, bootscreen, update, verify, restore).
    QString file;
    // --out (settings get, read).
    QString out;
    // update --full: write all of program memory.
    bool full = false;
    // update --keep-settings: the marker keeps its settings and boot screen (no EEPROM write).
    bool keepSettings = false;
    // --backup-dir (update, settings set, bootscreen, restore): where the backups of the
    // marker's EEPROM go; empty: the current folder.
    QString backupDir;
};

// The command line taken apart: a request to run, a help text to print, or a usage error.
struct ParsedCommandLine
{
    enum class Outcome { Run, Help, UsageError };
    Outcome outcome = Outcome::UsageError;
    CtlRequest request;
    // The help text, or the error with a pointer to --help.
    QString text;
};

// arguments without the program name: "--port", "/dev/ttyUSB0", "settings", "get", ...
ParsedCommandLine parseCommandLine(const QStringList &arguments);

// The commands that may replace the marker's EEPROM, and so back it up first.
bool writesEeprom(CtlRequest::Command command);

// The name of a command as typed ("settings get").
QString commandName(CtlRequest::Command command);
