/*
 * Turns the argument list into a CommandLine value and supplies the fixed help and version texts.
 * parse walks the arguments once, from left to right, so a later switch or file name overwrites an
 * earlier one. helpText and versionText only build strings and touch no port. The #error stops the
 * build unless the version macro is defined, since versionText splices it in.
 */
#include "commandline.h"

#include "tooltitle.h"

#ifndef MARKER_TOOL_VERSION
#error "MARKER_TOOL_VERSION comes from the project version in CMake"
#endif

CommandLine CommandLine::parse(const QStringList &arguments)
{
    // Every flag starts false and every string empty, so an empty list returns this value
    // unchanged.
    CommandLine c;
    // An index loop rather than a range loop, because "--port NAME" and "--encode-firmware HEX"
    // take the next argument by advancing i themselves.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Only the four slash switches are compared in lower case, so "/E" and "/e" both match.
        // "--port", "--yes", "--help", "-h" and "--version" must match exactly.
        const QString lower = argument.toLower();
        // A "--port" or "--encode-firmware" given as the last argument fails its size check and
        // drops to the final else, where it becomes fileName. "--port=COM3" keeps what follows its
        // 7-character prefix, "COM3". Any unknown argument, such as "-x", also becomes fileName.
        if (lower == QLatin1String("/e"))
            c.erase = true;
        else if (lower == QLatin1String("/p"))
            c.program = true;
        else if (lower == QLatin1String("/v"))
            c.verify = true;
        else if (lower == QLatin1String("/q"))
            c.quit = true;
        else if (argument == QLatin1String("--port") && i + 1 < arguments.size())
            c.portName = arguments.at(++i);
        else if (argument.startsWith(QLatin1String("--port=")))
            c.portName = argument.mid(7);
        else if (argument == QLatin1String("--yes"))
            c.yes = true;
        else if (argument == QLatin1String("--encode-firmware") && i + 1 < arguments.size())
            c.encodeFirmware = arguments.at(++i);
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")
                 || argument == QLatin1String("/?"))
            c.help = true;
        else if (argument == QLatin1String("--version"))
            c.version = true;
        else
            c.fileName = argument;
    }
    return c;
}

QString CommandLine::helpText()
{
    // The exit codes listed here are plain text, not generated from commandLineExitCode, so a
    // change to those numbers has to be repeated here by hand.
    return QStringLiteral(
        "Usage: marker-tool [--port NAME] [--yes] [/e] [/p] [/v] [/q] [FILE]\n"
        "       marker-tool --encode-firmware FILE.hex\n"
        "       marker-tool --help | --version\n"
        "\n"
        "Tessary USB Tool: connects to the Tessary marker over its USB serial cable, edits and\n"
        "syncs its settings, downloads a boot screen and updates its firmware. Without /e, /p\n"
        "or /v it opens the window, which connects at once.\n"
        "\n"
        "Switches (any letter case). Each step runs only when asked, in this order, after the\n"
        "connect; the program then exits with the first failing step's code:\n"
        "  /e          Erase Device: erase the marker's program memory.\n"
        "  /p          Program: update the marker's firmware. A FILE ending in .tff is that\n"
        "              firmware; otherwise the firmware file is asked for.\n"
        "  /v          Verify program memory against FILE (without FILE: against what the\n"
        "              tool holds).\n"
        "  /q          Quit after a failure too; without it the window stays open for you to\n"
        "              read the status. /q alone opens the window as usual.\n"
        "  FILE        The firmware file (.tff) or Intel HEX file for /p and /v.\n"
        "\n"
        "Options:\n"
        "  --port NAME             The marker's serial port (COM3, /dev/ttyUSB0): your own\n"
        "                          choice, which the automatic port selection leaves alone.\n"
        "  --yes                   Let nothing wait for a person: every question takes its\n"
        "                          default answer; titles, texts and status go to standard\n"
        "                          error.\n"
        "  --encode-firmware HEX   Make the firmware file TessaryFirmware_v0.tff from an Intel\n"
        "                          HEX file, in the current folder, and do nothing else.\n"
        "  -h, --help              Show this help and exit.\n"
        "  --version               Show the version and exit.\n"
        "\n"
        "Exit codes of the switches: 0 every step done; -1 the connect failed (no marker\n"
        "answered, or the port could not be opened); -2 FILE cannot be opened; -3 FILE is no\n"
        "usable image; -4 the erase failed; -5 the program step failed or was declined;\n"
        "verify: 1 the block checks failed, -1 a read-back failed, -10 program memory differs,\n"
        "-11 EEPROM differs, -12 configuration differs.\n"
        "\n"
        "markerctl runs the same tasks on a console, for scripts; see 'markerctl --help'.\n");
}

QString CommandLine::versionText()
{
    // Adjacent literal concatenation needs MARKER_TOOL_VERSION to expand to a string literal. The
    // result has the form "marker-tool <version> (<tool title>)" followed by a newline.
    return QStringLiteral("marker-tool " MARKER_TOOL_VERSION " (") + versionedToolTitle()
           + QStringLiteral(")\n");
}
