/*
 * Turns markerctl's arguments, without the program name, into a CtlRequest to run, a help text or
 * a usage error. One static command table drives the help listings, the lookup of one- or two-word
 * commands, the file-argument count and the lookup from command to name. Parsing takes two passes.
 * The first QCommandLineParser reads the global options up to the command's first word. The
 * command is then matched against the table, and a second parser reads the command's own options,
 * plus the globals again, from the words after the command. The globals of both passes go into one
 * request, and the rules between options are checked last.
 */
#include "ctlcommandline.h"

#include "portoptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QList>

#ifndef MARKERCTL_VERSION
#error "MARKERCTL_VERSION comes from the project version in CMake"
#endif

namespace {

using Command = CtlRequest::Command;

// One row of the command table: the enum value, the words that select it, and its help texts.
struct CommandEntry
{
    Command command;
    const char *name;      // as typed, "settings get"
    const char *arguments; // for the usage line
    const char *summary;
    // parseCommandLine requires exactly this many positional words. When it is 1, the first word
    // of arguments names the file in the command's help, e.g. "FILE.tff|FILE.hex" for update.
    int fileArguments;     // positional arguments after the name: 0 or 1
};

// The table is built once, on the first call, and lives until the program ends, so findCommand can
// hand out pointers into it. Its order is the order of the general help, and findCommand returns
// the first entry whose words match.
const QList<CommandEntry> &commandTable()
{
    // The two-word names sharing "settings" make that word a group for isCommandGroup and
    // groupHelp. The summaries are reflowed by wrapped(), so they need no line breaks of their
    // own.
    static const QList<CommandEntry> table{
        {Command::Ports, "ports", "",
         "List the serial ports with their friendly names; '*' marks the one the automatic "
         "selection picks.", 0},
        {Command::Info, "info", "",
         "Connect and show the bootloader version, the device (part name, id, revision), its "
         "memory ranges and the marker firmware's version with the version check.", 0},
        {Command::SettingsGet, "settings get", "[--out FILE]",
         "Read the marker's settings and print label, value and unit per page, or write them "
         "to a settings file with --out.", 0},
        {Command::SettingsSet, "settings set", "FILE",
         "Load a settings file (checked as the window checks it), print what changes on the "
         "marker, and write the settings to the marker.", 1},
        {Command::SettingsDiff, "settings diff", "FILE",
         "Print what the settings file would change on the marker; writes nothing. Exit code "
         "0 when nothing differs, 13 when something does.", 1},
        {Command::BootScreen, "bootscreen", "FILE.tbs",
         "Download a boot screen file into the marker. A file whose lines are not all in "
         "order (too few or too many, unreadable, values outside 0-255) is named line by line "
         "and asked about first; --yes downloads it with the warning.", 1},
        {Command::Update, "update", "FILE.tff|FILE.hex [--full] [--keep-settings] [--backup-dir DIR]",
         "Update the firmware: back up the marker's EEPROM and settings, write and verify "
         "program memory (repairing what the verify finds), write the firmware's default "
         "settings and boot screen, reconnect. --keep-settings keeps the marker's settings "
         "and boot screen (nothing is backed up or written to EEPROM).", 1},
        {Command::Verify, "verify", "FILE.tff|FILE.hex",
         "Compare the marker's program memory and EEPROM with the file.", 1},
        {Command::Erase, "erase", "",
         "Erase program memory outside the bootloader (not EEPROM). Asks first on a terminal; "
         "--yes answers.", 0},
        {Command::Read, "read", "--out FILE.hex",
         "Read program memory, configuration and EEPROM and write them as Intel HEX.", 0},
        {Command::Restore, "restore", "FILE.hex [--backup-dir DIR]",
         "Write an EEPROM backup (marker-backup-...-eeprom.hex) back to the marker, after a "
         "backup of what it holds now, and read it back to compare.", 1},
    };
    return table;
}

// The same set is added to both parsing passes, so a global option is accepted before or after the
// command. Each call builds a fresh list for the parser it is given to.
QList<QCommandLineOption> globalOptions()
{
    return {
        {QStringLiteral("port"),
         QStringLiteral("Serial port of the marker (e.g. /dev/ttyUSB0, COM3); may be given "
                        "several times to run on several markers at once. Default: the port "
                        "the automatic selection picks (see 'ports')."),
         QStringLiteral("NAME")},
        {QStringLiteral("all"),
         QStringLiteral("Run on every port the automatic selection would accept.")},
        {QStringLiteral("baud"),
         QStringLiteral("Bootloader baud rate: 'auto' (the default) finds the fastest rate the "
                        "cable holds after connecting and remembers it for the port; a rate N "
                        "fixes it for this run."),
         QStringLiteral("auto|N")},
        {QStringLiteral("yes"),
         QStringLiteral("Answer every question with its default instead of asking.")},
        {QStringLiteral("json"),
         QStringLiteral("Print one JSON object per result on standard output.")},
    };
}

QCommandLineOption helpOption()
{
    return {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
}

QCommandLineOption versionOption()
{
    return {QStringLiteral("version"), QStringLiteral("Show markerctl's version.")};
}

// Every usage error passes through here. The text ends without a newline, and the caller leaves
// the outcome at ParsedCommandLine's default, UsageError.
QString usageError(const QString &what)
{
    return QStringLiteral("markerctl: ") + what
           + QStringLiteral("\nTry 'markerctl --help' for the commands and options.");
}

// QCommandLineParser's own usage line names the program by its path; ours names it plainly.
QString withUsageLine(const QString &usage, const QString &helpText)
{
    // Everything up to Qt's first newline, its own "Usage: ..." line, is replaced. "Usage:
    // /usr/bin/markerctl [options]\nOptions: ..." becomes "Usage: markerctl [options] COMMAND
    // ...\nOptions: ...". Without a newline only the new usage line is returned.
    const qsizetype lineEnd = helpText.indexOf(u'\n');
    return QStringLiteral("Usage: ") + usage + (lineEnd < 0 ? QString() : helpText.mid(lineEnd));
}

// Text in lines of at most 80 characters, each indented.
QString wrapped(const QString &text, int indent)
{
    QString out;
    QString line;
    // This is greedy filling, and repeated spaces collapse because empty parts are skipped. With
    // indent 6, a 70-character line and a 4-letter word give 6 + 70 + 1 + 4 = 81 > 80, so the line
    // is flushed and the word starts the next one. A word longer than the limit still gets a line
    // to itself, because the test needs a non-empty line. Empty text gives an empty string.
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > 80) {
            out += QString(indent, u' ') + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += QString(indent, u' ') + line + u'\n';
    return out;
}

// A throwaway parser with the first pass's options, so the listed options are exactly the ones
// accepted before a command. The commands follow from the table, each summary indented by 6.
QString generalHelp()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the marker tasks of the USB tool without a window: for scripts, service benches\n"
        "and people at a terminal. Messages and progress go to standard error, results to\n"
        "standard output.\n\n"
        "Exit codes: 0 success, 1 several markers failed for different reasons, 2 usage\n"
        "error, 3 file unreadable, 4 file invalid, 5 no marker answers, 6 unknown device,\n"
        "7 operation failed, 8 verify mismatch, 9 question needs a person, 10 aborted,\n"
        "11 output unwritable, 12 no answer after the reset that followed an update,\n"
        "13 settings differ ('settings diff')."));
    parser.addOptions(globalOptions());
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    QString text = withUsageLine(QStringLiteral("markerctl [options] COMMAND ..."),
                                 parser.helpText());
    text += QStringLiteral("\nCommands:\n");
    for (const CommandEntry &entry : commandTable()) {
        // trimmed() drops the trailing space of a command without arguments: "ports " becomes
        // "ports".
        const QString head = (QLatin1String(entry.name) + u' ' + QLatin1String(entry.arguments)).trimmed();
        text += QStringLiteral("  ") + head + u'\n' + wrapped(QLatin1String(entry.summary), 6);
    }
    text += QStringLiteral("\n'markerctl COMMAND --help' describes a command and its options.\n");
    return text;
}

// The second parser knows only these options and the globals, so for example --full on verify
// fails there as an unknown option. --out exists for settings get and read, each with its own help
// text. --backup-dir exists for exactly the commands writesEeprom names.
QList<QCommandLineOption> commandOptions(Command command)
{
    QList<QCommandLineOption> options;
    if (command == Command::SettingsGet)
        options.append({QStringLiteral("out"),
                        QStringLiteral("Write a settings file instead of printing (one marker only)."),
                        QStringLiteral("FILE")});
    if (command == Command::Read)
        options.append({QStringLiteral("out"),
                        QStringLiteral("The Intel HEX file to write (required; one marker only)."),
                        QStringLiteral("FILE.hex")});
    if (command == Command::Update) {
        options.append({QStringLiteral("full"),
                        QStringLiteral("Erase and write all of program memory, as the window "
                                       "does.")});
        options.append({QStringLiteral("keep-settings"),
                        QStringLiteral("Keep the marker's settings and boot screen: the "
                                       "firmware's defaults are not written.")});
    }
    if (writesEeprom(command))
        options.append({QStringLiteral("backup-dir"),
                        QStringLiteral("Folder for the backups of the marker's EEPROM and "
                                       "settings, saved before they are replaced (default: the "
                                       "current folder)."),
                        QStringLiteral("DIR")});
    return options;
}

// The parser passed in is the second pass's one, already holding the command's options and
// positional, so its help lists what this command takes. Its description is overwritten with the
// summary.
QString commandHelp(const CommandEntry &entry, QCommandLineParser &parser)
{
    parser.setApplicationDescription(QLatin1String(entry.summary));
    const QString usage = (QStringLiteral("markerctl [options] ") + QLatin1String(entry.name)
                           + u' ' + QLatin1String(entry.arguments))
                              .trimmed();
    return withUsageLine(usage, parser.helpText());
}

// The commands whose name starts with group ("settings"): what the group alone answers.
QString groupHelp(const QString &group)
{
    QString text = QStringLiteral("Usage: markerctl [options] %1 COMMAND ...\n\nCommands:\n").arg(group);
    for (const CommandEntry &entry : commandTable()) {
        const QString name = QLatin1String(entry.name);
        // The trailing space matches only names with further words: for "settings" it keeps
        // "settings get" and skips any name that merely starts with the same letters.
        if (!name.startsWith(group + u' '))
            continue;
        text += QStringLiteral("  ") + (name + u' ' + QLatin1String(entry.arguments)).trimmed()
                + u'\n' + wrapped(QLatin1String(entry.summary), 6);
    }
    // The result ends in a newline; parseCommandLine chops it off when it puts an error in front.
    return text + QStringLiteral("\n'markerctl %1 COMMAND --help' describes one.\n").arg(group);
}

// The first word of a command that has words after it ("settings").
bool isCommandGroup(const QString &word)
{
    // Only a word followed by more words in some name counts: "settings" does, and one-word
    // commands such as "ports" do not.
    for (const CommandEntry &entry : commandTable()) {
        if (QLatin1String(entry.name).startsWith(word + u' '))
            return true;
    }
    return false;
}

// The leading input words are compared with each name split at spaces. For ["settings", "get",
// "--out", "x"], "settings get" has 2 words that match, so *wordsUsed becomes 2. For ["settings",
// "put"] nothing matches: the result is nullptr and *wordsUsed stays untouched.
const CommandEntry *findCommand(const QStringList &words, int *wordsUsed)
{
    for (const CommandEntry &entry : commandTable()) {
        const QStringList name = QString::fromLatin1(entry.name).split(u' ');
        if (words.size() >= name.size() && words.mid(0, name.size()) == name) {
            *wordsUsed = int(name.size());
            return &entry;
        }
    }
    return nullptr;
}

// This runs once per pass on the same request. Ports accumulate and flags are ORed, so a value
// from either side of the command counts. A --baud in the second pass overrides one from the
// first. It returns false, with the error text set, for a rate that is neither "auto" nor in
// OptionsSelection::baudRates().
bool takeGlobals(const QCommandLineParser &parser, CtlRequest &request, QString *error)
{
    request.ports += parser.values(QStringLiteral("port"));
    request.allPorts = request.allPorts || parser.isSet(QStringLiteral("all"));
    request.yes = request.yes || parser.isSet(QStringLiteral("yes"));
    request.json = request.json || parser.isSet(QStringLiteral("json"));
    if (parser.isSet(QStringLiteral("baud"))) {
        const QString text = parser.value(QStringLiteral("baud"));
        if (text == QLatin1String("auto")) {
            request.baud = CtlRequest::AutomaticBaud;
            return true;
        }
        bool ok = false;
        const qint32 baud = text.toInt(&ok);
        // A non-number such as "fast" fails toInt. A number outside the offered rates fails too.
        // Both get an error listing the accepted rates.
        if (!ok || !OptionsSelection::baudRates().contains(baud)) {
            QStringList rates;
            for (const qint32 r : OptionsSelection::baudRates())
                rates << QString::number(r);
            *error = QStringLiteral("--baud %1: neither 'auto' nor a rate the bootloader link offers (%2)")
                         .arg(text, rates.join(QStringLiteral(", ")));
            return false;
        }
        request.baud = baud;
    }
    return true;
}

// The device a port name opens, as the serial port resolves names: "ttyUSB0" and
// "/dev/ttyUSB0" are one device, and so is a link to it.
QString deviceOf(const QString &port)
{
#ifdef Q_OS_WIN
    // On Windows the "\\.\" device prefix is stripped and the name uppercased, so "\\.\com3" and
    // "COM3" both become "COM3".
    QString name = port;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    return name.toUpper();
#else
    // A bare name is taken as relative to /dev: "ttyUSB0" becomes "/dev/ttyUSB0".
    // canonicalFilePath resolves links but gives an empty string for a path that does not exist.
    // Such names fall back to the cleaned path and compare as text.
    const bool path = port.startsWith(u'/') || port.startsWith(QLatin1String("./"))
                      || port.startsWith(QLatin1String("../"));
    const QString location = path ? port : QStringLiteral("/dev/") + port;
    const QString device = QFileInfo(location).canonicalFilePath();
    return device.isEmpty() ? QDir::cleanPath(location) : device;
#endif
}

// Each marker once, under the name first given for it: two jobs on one port would fight
// over it, and one of them would report no marker.
QStringList distinctPorts(const QStringList &ports)
{
    // Order and the first spelling are kept. Off Windows, ["ttyUSB0", "/dev/ttyUSB0"] becomes
    // ["ttyUSB0"].
    QStringList out;
    QStringList devices;
    for (const QString &port : ports) {
        const QString device = deviceOf(port);
        if (!devices.contains(device)) {
            devices << device;
            out << port;
        }
    }
    return out;
}

} // namespace

// This also decides which commands accept --backup-dir (commandOptions) and store it
// (parseCommandLine). update counts even with --keep-settings.
bool writesEeprom(CtlRequest::Command command)
{
    return command == Command::Update || command == Command::SettingsSet
           || command == Command::BootScreen || command == Command::Restore;
}

// The reverse of the table lookup, returning the first entry with this command; empty when no
// entry has it.
QString commandName(CtlRequest::Command command)
{
    for (const CommandEntry &entry : commandTable()) {
        if (entry.command == command)
            return QLatin1String(entry.name);
    }
    return {};
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ParsedCommandLine parsed;
    // Options before the command are markerctl's own; the command's words end them.
    QCommandLineParser globals;
    // The first pass stops at the command's first word. Everything after it, options included, is
    // left as positional words for the second pass instead of failing there as unknown options.
    globals.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    globals.addOptions(globalOptions());
    globals.addOption(helpOption());
    globals.addOption(versionOption());
    // QCommandLineParser::parse takes the first element as the program name, so one is put in
    // front.
    if (!globals.parse(QStringList{QStringLiteral("markerctl")} + arguments)) {
        parsed.text = usageError(globals.errorText());
        return parsed;
    }
    const QStringList rest = globals.positionalArguments();
    // Without a command, --help wins over --version, and both end with outcome Help. Anything else
    // is a usage error.
    if (rest.isEmpty()) {
        if (globals.isSet(QStringLiteral("help"))) {
            parsed.outcome = ParsedCommandLine::Outcome::Help;
            parsed.text = generalHelp();
        } else if (globals.isSet(QStringLiteral("version"))) {
            parsed.outcome = ParsedCommandLine::Outcome::Help;
            parsed.text = QStringLiteral("markerctl " MARKERCTL_VERSION "\n");
        } else {
            parsed.text = usageError(QStringLiteral("no command given"));
        }
        return parsed;
    }
    int wordsUsed = 0;
    const CommandEntry *entry = findCommand(rest, &wordsUsed);
    // This is reached only when no full command matched. An "-h" or "--help" right after the group
    // word is seen here, because the first pass passed it through as a positional word.
    if (!entry && isCommandGroup(rest.first())) {
        // "settings" alone, or with a word that is none of its commands: what it takes.
        const QString next = rest.value(1);
        const bool help = globals.isSet(QStringLiteral("help")) || next == QLatin1String("--help")
                          || next == QLatin1String("-h");
        parsed.outcome = help ? ParsedCommandLine::Outcome::Help : ParsedCommandLine::Outcome::UsageError;
        parsed.text = groupHelp(rest.first());
        if (!help) {
            const QString problem = next.isEmpty()
                ? QStringLiteral("markerctl: '%1' needs a command\n").arg(rest.first())
                : QStringLiteral("markerctl: unknown command '%1 %2'\n").arg(rest.first(), next);
            // chopped(1) drops groupHelp's final newline, so this error text ends without one,
            // like usageError's texts.
            parsed.text = problem + parsed.text.chopped(1);
        }
        return parsed;
    }
    if (!entry) {
        parsed.text = usageError(QStringLiteral("unknown command '%1'").arg(rest.first()));
        return parsed;
    }
    CtlRequest &request = parsed.request;
    request.command = entry->command;
    QString error;
    // The first pass's globals are stored before the second parse, so a bad --baud before the
    // command is reported even when later words would fail too.
    if (!takeGlobals(globals, request, &error)) {
        parsed.text = usageError(error);
        return parsed;
    }

    // The command's own options, and markerctl's again: people put them anywhere.
    QCommandLineParser own;
    own.addOptions(commandOptions(entry->command));
    own.addOptions(globalOptions());
    own.addOption(helpOption());
    // Only commands that take a file declare a positional, which gives their help a named file
    // slot.
    if (entry->fileArguments > 0)
        own.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to use."),
                                  QString::fromLatin1(entry->arguments).section(u' ', 0, 0));
    // This parser keeps the default mode, so options may come before or after the file: "update
    // fw.hex --full" and "update --full fw.hex" parse alike.
    if (!own.parse(QStringList{QStringLiteral("markerctl")} + rest.mid(wordsUsed))) {
        parsed.text = usageError(own.errorText());
        return parsed;
    }
    // Help is answered before the second pass's globals and the file count are checked, so "update
    // --help" works without a file. An unknown option has already failed above.
    if (globals.isSet(QStringLiteral("help")) || own.isSet(QStringLiteral("help"))) {
        parsed.outcome = ParsedCommandLine::Outcome::Help;
        parsed.text = commandHelp(*entry, own);
        return parsed;
    }
    if (!takeGlobals(own, request, &error)) {
        parsed.text = usageError(error);
        return parsed;
    }
    const QStringList files = own.positionalArguments();
    const QString name = QLatin1String(entry->name);
    // A command that takes a file and gets none or two: "verify needs one file argument". A
    // command that takes none and gets a word: "erase takes no argument ('x')".
    if (files.size() != entry->fileArguments) {
        parsed.text = usageError(entry->fileArguments
                                     ? QStringLiteral("%1 needs one file argument").arg(name)
                                     : QStringLiteral("%1 takes no argument ('%2')")
                                           .arg(name, files.value(0)));
        return parsed;
    }
    // value(0) gives an empty string for commands without a file.
    request.file = files.value(0);
    if (entry->command == Command::Update) {
        request.full = own.isSet(QStringLiteral("full"));
        request.keepSettings = own.isSet(QStringLiteral("keep-settings"));
    }
    if (writesEeprom(entry->command))
        request.backupDir = own.value(QStringLiteral("backup-dir"));
    if (entry->command == Command::SettingsGet || entry->command == Command::Read)
        request.out = own.value(QStringLiteral("out"));
    if (entry->command == Command::Read && request.out.isEmpty()) {
        parsed.text = usageError(QStringLiteral("read needs --out FILE.hex"));
        return parsed;
    }
    // This is checked after both passes, so --all before the command and --port after it still
    // conflict.
    if (request.allPorts && !request.ports.isEmpty()) {
        parsed.text = usageError(QStringLiteral("--all and --port exclude each other"));
        return parsed;
    }
    // Ports are deduplicated before --out is counted, so "--port ttyUSB0 --port /dev/ttyUSB0 --out
    // f" passes as one marker. No port at all means the automatic selection's single marker.
    request.ports = distinctPorts(request.ports);
    if (!request.out.isEmpty() && (request.allPorts || request.ports.size() > 1)) {
        parsed.text = usageError(QStringLiteral("--out names one file, which several markers would "
                                                "each write: give one --port with it"));
        return parsed;
    }
    // This is the only path that yields Run; every return above leaves the outcome at UsageError
    // or Help.
    parsed.outcome = ParsedCommandLine::Outcome::Run;
    return parsed;
}
