// marker-sim: a simulated marker on a pseudo-terminal, for demos, end-to-end tests and benchmarks.
#include "ptyserver.h"
#include "simdevicecatalog.h"
#include "simmarker.h"
#include "simstatefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <cstdio>

namespace {

// Runs the simulator as a program: parseArguments turns the command line into Settings, and main
// builds the device from its catalog row (the marker's board when no id is given). It sets up a
// SimMarker with faults, flash timing and any saved state, then serves it on a new pseudo-terminal
// after printing the slave's path. Memory is saved to the state file after each close of the port
// and at exit, only when its generation changed, and counters follow on standard error. Bad
// arguments exit with 2, setup or save failures with 1.
struct Settings
{
    bool pty = false;
    // Line rate both ways; 0 leaves the pty unthrottled. Never set together with maxBaud.
    int baud = 0;
    // 0: no limit, the line does not follow the tool's rate.
    qint32 maxBaud = 0;
    bool flashTiming = false;
    QString statePath;
    bool erased = false;
    bool reportDeviceId = false;
    // 0 selects the marker's board in main, so an id of 0 cannot be asked for.
    quint32 deviceId = 0;
    // 0 to 15; 0 matches by id alone.
    int family = 0;
    SimFaults faults;
};

// Fills settings from the command line; on false, error holds the one message to print. Options
// are checked in a fixed order and the first bad one ends parsing.
bool parseArguments(const QCoreApplication &app, Settings *settings, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated marker: its bootloader and memory, served on a pseudo-terminal.\n"
        "The slave's path is printed first on standard output; any serial port program can open\n"
        "it. The target is always in its bootloader there (autobaud: it answers the first STX\n"
        "with STX), and goes back to autobaud whenever the port is closed or a lone ETX arrives.\n"
        "Runs until killed (SIGTERM, SIGINT) or until standard input closes, when it is a pipe\n"
        "or a terminal (standard input from /dev/null or a file is not watched).\n"
        "Set QT_LOGGING_RULES=\"tessary.sim=true\" for a trace of what the target does."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("pty"), QStringLiteral("Serve the marker on a new pseudo-terminal (required).")},
        {QStringLiteral("baud"),
         QStringLiteral("Move bytes no faster than N baud in each direction (10 bits per byte), "
                        "as a real line would; default: as fast as the pty goes."),
         QStringLiteral("N")},
        {QStringLiteral("max-baud"),
         QStringLiteral("Move bytes at the rate the tool sets on its end of the pty, as a real "
                        "line would, on a cable and bootloader that follow rates up to N: the "
                        "bootloader's autobaud locks to the rate of the first STX, bytes at "
                        "another rate arrive garbled until the port is closed (a reset), and "
                        "above N every byte is garbled both ways. Not with --baud."),
         QStringLiteral("N")},
        {QStringLiteral("flash-timing"),
         QStringLiteral("Let the bootloader's memory work take time, with assumed figures (not "
                        "measured on a marker): %1 ms per erase block erased, %2 ms per program "
                        "write block written, %3 ms per EEPROM byte written. Each answer comes "
                        "once its work is done. Default: the work takes no time.")
             .arg(SimMarker::assumedFlashTiming().eraseBlockNs / 1e6)
             .arg(SimMarker::assumedFlashTiming().writeBlockNs / 1e6)
             .arg(SimMarker::assumedFlashTiming().eepromByteNs / 1e6)},
        {QStringLiteral("state"),
         QStringLiteral("Load the memory from FILE if it exists, and save it there whenever the "
                        "port is closed and at exit. Intel HEX: program words at device address "
                        "times 1 (times 2 for word-addressed families), EEPROM, configuration and "
                        "user-id bytes at their device addresses."),
         QStringLiteral("FILE")},
        {QStringLiteral("device-id"),
         QStringLiteral("Simulate the device with this id (decimal, or hex with 0x) from devices.db "
                        "beside the program or in the working folder; default: the marker's "
                        "board, TSY-MB64."),
         QStringLiteral("N")},
        {QStringLiteral("family"),
         QStringLiteral("Family code of --device-id: 2 (Family14), 4 (Family16), 5 (Family24), "
                        "8 (Family32); 0 or absent matches by id alone."),
         QStringLiteral("F")},
        {QStringLiteral("report-device-id"),
         QStringLiteral("Put the device id into the bootloader info reply (by default the tool "
                        "has to read it from the target's id words).")},
        {QStringLiteral("erased"),
         QStringLiteral("Start with every location erased instead of as a marker ships "
                        "(firmware, default settings with version 1.0.3, a boot screen).")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the injected faults (default 1)."), QStringLiteral("S")},
        {QStringLiteral("corrupt-rate"),
         QStringLiteral("Chance, per byte the marker sends, that it arrives changed (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("drop-rate"),
         QStringLiteral("Chance, per byte the marker sends, that it is lost (0 to 1)."), QStringLiteral("P")},
        {QStringLiteral("insert-rate"),
         QStringLiteral("Chance, per byte the marker sends, that a random byte follows it (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("host-corrupt-rate"),
         QStringLiteral("Chance, per byte the tool sends, that the marker receives it changed (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("host-drop-rate"),
         QStringLiteral("Chance, per byte the tool sends, that the marker never receives it (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("host-insert-rate"),
         QStringLiteral("Chance, per byte the tool sends, that the marker receives a random byte after "
                        "it (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("zero-insert-rate"),
         QStringLiteral("Chance, per reply, that a 0x00 follows its start byte (0 to 1)."), QStringLiteral("P")},
        {QStringLiteral("zero-drop-rate"),
         QStringLiteral("Chance, per reply whose payload starts with 0x00, that this byte is lost (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("stray-rate"),
         QStringLiteral("Chance, per reply, that a random byte follows it on the line (0 to 1)."),
         QStringLiteral("P")},
        {QStringLiteral("late-rate"),
         QStringLiteral("Chance, per reply, that it comes --late-ms late (0 to 1)."), QStringLiteral("P")},
        {QStringLiteral("late-request"),
         QStringLiteral("Send the reply to the K-th request (counting from 1) --late-ms late; may be "
                        "given more than once."),
         QStringLiteral("K")},
        {QStringLiteral("late-ms"),
         QStringLiteral("How late a late reply comes, in milliseconds (default 3000)."), QStringLiteral("MS")},
        {QStringLiteral("silent-stx"),
         QStringLiteral("Leave the first N autobaud STX bytes unanswered."), QStringLiteral("N")},
        {QStringLiteral("stall-after"),
         QStringLiteral("Answer K requests, then hang (no reply to anything) until the port is "
                        "closed."),
         QStringLiteral("K")},
        {QStringLiteral("stall-for-good"),
         QStringLiteral("With --stall-after: the hang outlasts closing the port, as a marker whose "
                        "cable was pulled; nothing answers again.")},
        {QStringLiteral("off-grid-crc"),
         QStringLiteral("How a CRC request (ReadFlashCrc) whose start lies off the erase-block grid "
                        "is answered: served (default), silent (no reply), short (one block value "
                        "missing), from-block-start (computed from the start of the erase block "
                        "that holds it)."),
         QStringLiteral("MODE")},
        {QStringLiteral("mute-request"),
         QStringLiteral("Carry out the K-th request (counting from 1) but send no reply; may be "
                        "given more than once."),
         QStringLiteral("K")},
    });
    // process() handles --help, --version and unknown options itself and ends the program on them,
    // so the checks below only see a parsed command line.
    parser.process(app);

    auto number = [&](const QString &name, double low, double high, double *out) {
        if (!parser.isSet(name))
            return true;
        bool ok = false;
        const double value = parser.value(name).toDouble(&ok);
        if (!ok || value < low || value > high) {
            *error = QStringLiteral("--%1: expected a number from %2 to %3, got \"%4\"")
                         .arg(name).arg(low).arg(high).arg(parser.value(name));
            return false;
        }
        *out = value;
        return true;
    };
    // The defaults mirror the help text: seed 1 and late replies 3000 ms. stall stays -1 when
    // --stall-after is absent, a value the option itself never accepts.
    double baud = 0, maxBaud = 0, seed = 1, silent = 0, stall = -1, lateMs = 3000;
    SimFaults &f = settings->faults;
    // The || chain stops at the first failure, so only that option's error is reported. The rates
    // are written straight into settings->faults. The casts further down truncate fractions:
    // --baud 9600.7 gives 9600.
    if (!number(QStringLiteral("baud"), 1, 100'000'000, &baud)
        || !number(QStringLiteral("max-baud"), 1, 100'000'000, &maxBaud) || !number(QStringLiteral("seed"), 0, 4294967295.0, &seed)
        || !number(QStringLiteral("corrupt-rate"), 0, 1, &f.corruptRate)
        || !number(QStringLiteral("drop-rate"), 0, 1, &f.dropRate)
        || !number(QStringLiteral("insert-rate"), 0, 1, &f.insertRate)
        || !number(QStringLiteral("host-corrupt-rate"), 0, 1, &f.hostCorruptRate)
        || !number(QStringLiteral("host-drop-rate"), 0, 1, &f.hostDropRate)
        || !number(QStringLiteral("host-insert-rate"), 0, 1, &f.hostInsertRate)
        || !number(QStringLiteral("zero-insert-rate"), 0, 1, &f.zeroAfterStxInsertRate)
        || !number(QStringLiteral("zero-drop-rate"), 0, 1, &f.zeroAfterStxDropRate)
        || !number(QStringLiteral("stray-rate"), 0, 1, &f.strayRate)
        || !number(QStringLiteral("late-rate"), 0, 1, &f.lateRate)
        || !number(QStringLiteral("late-ms"), 0, 600'000, &lateMs)
        || !number(QStringLiteral("silent-stx"), 0, 1'000'000, &silent)
        || !number(QStringLiteral("stall-after"), 0, 1'000'000'000, &stall))
        return false;
    // Each occurrence of a repeatable option is appended in command-line order, and duplicates are
    // kept. toInt rejects fractions, so "2.5" fails, as does 0.
    auto requestNumbers = [&](const QString &name, QList<int> *out) {
        for (const QString &k : parser.values(name)) {
            bool ok = false;
            const int request = k.toInt(&ok);
            if (!ok || request < 1) {
                *error = QStringLiteral("--%1: expected a request number from 1, got \"%2\"").arg(name, k);
                return false;
            }
            out->append(request);
        }
        return true;
    };
    if (!requestNumbers(QStringLiteral("mute-request"), &f.muteRequests)
        || !requestNumbers(QStringLiteral("late-request"), &f.lateRequests))
        return false;
    if (parser.isSet(QStringLiteral("off-grid-crc"))) {
        // Names must match exactly and are case-sensitive. When the option is absent, offGridCrc
        // keeps whatever SimFaults starts with.
        static const QMap<QString, SimFaults::OffGridCrc> modes{
            {QStringLiteral("served"), SimFaults::OffGridCrc::Served},
            {QStringLiteral("silent"), SimFaults::OffGridCrc::Silent},
            {QStringLiteral("short"), SimFaults::OffGridCrc::Short},
            {QStringLiteral("from-block-start"), SimFaults::OffGridCrc::FromBlockStart},
        };
        const QString mode = parser.value(QStringLiteral("off-grid-crc"));
        if (!modes.contains(mode)) {
            *error = QStringLiteral("--off-grid-crc: expected served, silent, short or "
                                    "from-block-start, got \"%1\"").arg(mode);
            return false;
        }
        f.offGridCrc = modes.value(mode);
    }
    // lateMs is at most 600000, so it fits an int.
    f.lateReplyMs = int(lateMs);
    settings->pty = parser.isSet(QStringLiteral("pty"));
    // Checked only after every number has parsed, so a malformed value is reported before this
    // conflict.
    if (parser.isSet(QStringLiteral("baud")) && parser.isSet(QStringLiteral("max-baud"))) {
        *error = QStringLiteral("--baud and --max-baud exclude each other: the line runs at one "
                                "rate, or at the rate the tool sets");
        return false;
    }
    settings->baud = int(baud);
    settings->maxBaud = qint32(maxBaud);
    settings->flashTiming = parser.isSet(QStringLiteral("flash-timing"));
    settings->statePath = parser.value(QStringLiteral("state"));
    settings->erased = parser.isSet(QStringLiteral("erased"));
    settings->reportDeviceId = parser.isSet(QStringLiteral("report-device-id"));
    if (parser.isSet(QStringLiteral("device-id"))) {
        bool ok = false;
        const QString text = parser.value(QStringLiteral("device-id"));
        // Only a lowercase "0x" switches to hex: "0x1A2" reads as 418, while "0X1A2" goes to
        // decimal parsing and fails. An explicit 0 falls back to the marker's board.
        settings->deviceId = text.startsWith(QLatin1String("0x")) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok);
        if (!ok) {
            *error = QStringLiteral("--device-id: expected a number, got \"%1\"").arg(text);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("family"))) {
        bool ok = false;
        settings->family = parser.value(QStringLiteral("family")).toInt(&ok);
        // toInt fails on non-integers, and the range check keeps the family code within 0 to 15.
        if (!ok || settings->family < 0 || settings->family > 15) {
            *error = QStringLiteral("--family: expected a family code, got \"%1\"")
                         .arg(parser.value(QStringLiteral("family")));
            return false;
        }
    }
    f.seed = quint32(seed);
    f.silentStx = int(silent);
    f.stallAfter = int(stall);
    f.stallForGood = parser.isSet(QStringLiteral("stall-for-good"));
    // --pty is checked last, so every other argument error is reported before this one.
    if (!settings->pty) {
        *error = QStringLiteral("nothing to do: give --pty (see --help)");
        return false;
    }
    return true;
}

} // namespace

// Exit status: 2 for bad arguments, 1 when the device, state or pty cannot be set up or a save
// failed, 0 otherwise.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marker-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));
    QTextStream err(stderr);

    Settings settings;
    QString error;
    if (!parseArguments(app, &settings, &error)) {
        err << "marker-sim: " << error << Qt::endl;
        return 2;
    }

    // The marker's board unless another device is asked for; either is a row of devices.db.
    const bool board = settings.deviceId == 0;
    SimDevice device;
    // The board's own id and family are passed so that it too is read from devices.db, with the
    // same error path as any other id.
    if (!simDeviceFromCatalog(board ? SimDevice::MarkerBoardId : settings.deviceId,
                              board ? SimDevice::MarkerBoardFamily : settings.family, &device, &error)) {
        err << "marker-sim: " << error << Qt::endl;
        return 1;
    }
    // Set after the catalog lookup, so the option decides whatever the row held.
    device.bootInfoHasDeviceId = settings.reportDeviceId;
    SimMarker marker(device,
                     settings.erased ? SimMarker::Contents::Erased : SimMarker::Contents::AsShipped);
    marker.setFaults(settings.faults);
    if (settings.flashTiming)
        marker.setFlashTiming(SimMarker::assumedFlashTiming());
    // A missing state file is not an error: the memory keeps the contents chosen above. Loading
    // comes after construction so the file overwrites those contents.
    if (!settings.statePath.isEmpty() && QFileInfo::exists(settings.statePath)
        && !loadSimState(marker.memory(), settings.statePath, &error)) {
        err << "marker-sim: cannot load the state: " << error << Qt::endl;
        return 1;
    }

    PtyServer server;
    if (!server.open(&error)) {
        err << "marker-sim: cannot open a pseudo-terminal: " << error << Qt::endl;
        return 1;
    }
    // Printed and flushed before serve() blocks, so a script reading standard output gets the
    // slave's path at once.
    std::fputs(qPrintable(server.slavePath() + QLatin1Char('\n')), stdout);
    std::fflush(stdout);

    // Taken after loading, so a freshly loaded state is not written back unless the target changes
    // it.
    quint64 savedGeneration = marker.memory().generation();
    bool saveFailed = false;
    // Does nothing without a state path or when the memory is unchanged since the last good save.
    // After a failed save savedGeneration stays old, so the next close tries again, while
    // saveFailed still makes the exit status 1.
    auto saveState = [&] {
        if (settings.statePath.isEmpty() || marker.memory().generation() == savedGeneration)
            return;
        QString saveError;
        if (saveSimState(marker.memory(), settings.statePath, &saveError)) {
            savedGeneration = marker.memory().generation();
        } else {
            saveFailed = true;
            err << "marker-sim: cannot save the state: " << saveError << Qt::endl;
        }
    };

    PtyServer::Options options;
    options.baud = settings.baud;
    options.maxBaud = settings.maxBaud;
    // Called after each close of the slave, which also resets the target to autobaud.
    options.connectionClosed = saveState;
    // Blocks until a signal ends it or, when watched, standard input closes.
    server.serve(marker, options);
    // The complement of the generation always differs from it, so the final save runs even with no
    // change.
    if (!settings.statePath.isEmpty() && !QFileInfo::exists(settings.statePath))
        savedGeneration = ~marker.memory().generation(); // a state file is promised even if nothing changed
    // Final save at exit, covering changes made since the last close.
    saveState();

    const BootEngine::Stats &stats = marker.engine().stats();
    // A readable summary; the lines after it repeat some counts in a fixed "name: value" form.
    err << "marker-sim: " << stats.requests << " requests, " << stats.badFrames << " bad frames, "
        << stats.unalignedErases << " erases off the erase-block grid, " << marker.bootloaderWrites()
        << " writes into the bootloader's region, " << marker.bootloaderTouches()
        << " into its erase blocks" << Qt::endl;
    // One "name: value" line each, for scripts and tests to pick out; the bootloader's region
    // last, so that a script can tell where the firmware's reset vector went.
    err << "erased-erase-blocks: " << marker.erasedBlocks() << Qt::endl
        << "written-write-blocks: " << marker.writtenBlocks() << Qt::endl
        << "written-eeprom-bytes: " << marker.eepromBytesWritten() << Qt::endl
        << "bootloader-writes: " << marker.bootloaderWrites() << Qt::endl
        << "bootloader-touches: " << marker.bootloaderTouches() << Qt::endl
        << "bootloader-start: " << device.bootloader.start << Qt::endl
        << "bootloader-end: " << device.bootloader.end << Qt::endl;
    // One failed save makes the status 1 even if a later save succeeded.
    return saveFailed ? 1 : 0;
}
