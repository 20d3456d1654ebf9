// The full firmware update of a firmware file (default: the sample) through the real serial
// adapter against marker-sim on a pty throttled to a line rate, as the window's Update
// Software runs it with the file given: decode, import, erase, write, CRC verify (and any
// repair), the default settings written and read back, the reconnect. Each run starts a fresh
// simulator as the marker ships, connects (not timed), then times the update.
//
// Printed: every run's time; the median and spread; the wire time of the bytes the update
// needs (README.md beside this file defines it) and the ratio of the median to it; the
// exchanges of the median run, phase by phase, to show where the time goes.
//
// --over-longer-firmware: the marker's old firmware reaches up to the bootloader, past the
// end of the new one, so the update has old data to clear where the new image is blank.
// --flash-timing: the simulator's erases and writes take time (its assumed figures); the
// median is then set against the wire time plus that flash time.
//
//   firmware-update-bench [--runs N] [--baud B] [--over-longer-firmware] [--flash-timing]
//                         [FIRMWARE.tff]
#include "connectionworkflow.h"
#include "exchangetally.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "hexwriter.h"
#include "markercontroller.h"
#include "markersession.h"
#include "markersettingsmodel.h"
#include "serialport.h"
#include "silentperson.h"
#include "simmarker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace {

// The connection procedure gives the bootloader this long after its release from reset
// (BREAK held 5 ms, then 35 ms before the first STX): the reconnect cannot be quicker.
constexpr double ReleaseMs = 40.0;

// Keeps the texts shown, for a failure's report.
class RecordingPerson : public SilentPerson
{
public:
    QString last;
    void status(const QString &text) override { last = text; }
};

// Where the marker's firmware ends as it ships.
constexpr quint32 ShippedFirmwareEnd = 0xA000;

// marker-sim on a pty at a line rate (none: unthrottled), with its memory from (and back to) a state file when
// one is named; the pty's path, empty when the simulator did not come up.
// With flashTiming its memory work takes time, and its closing summary (standard error) is
// kept for the caller.
QString startSimulator(QProcess &sim, int baud, const QString &statePath, bool flashTiming = false)
{
    QStringList args{QStringLiteral("--pty")};
    if (baud > 0)
        args << QStringLiteral("--baud") << QString::number(baud);
    if (!statePath.isEmpty())
        args << QStringLiteral("--state") << statePath;
    if (flashTiming)
        args << QStringLiteral("--flash-timing");
    sim.setProcessChannelMode(flashTiming ? QProcess::SeparateChannels
                                          : QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(TESSARY_BIN_DIR "/marker-sim"), args);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// Where the bootloader on a port starts, as it reports itself; 0 when it does not answer.
quint32 reportedBootloaderStart(const QString &port)
{
    SilentPerson person;
    MarkerController controller(person, std::make_unique<SerialPort>());
    BootLink &link = controller.session().link();
    link.port()->setPortName(port);
    link.open();
    const BootInfo info = link.readBootInfo(10);
    link.close();
    return info.answered() ? info.startBootloader : 0;
}

// A state file of the marker as it ships, with its firmware's program words extended up to
// the last erase block below the bootloader (whose top words the shipped firmware uses).
bool writeLongerFirmwareState(const QString &path)
{
    QProcess sim;
    const QString port = startSimulator(sim, 0, path);
    if (port.isEmpty())
        return false;
    const quint32 bootloaderStart = reportedBootloaderStart(port);
    sim.closeWriteChannel(); // the simulator saves the state as it ends
    if (!sim.waitForFinished(5000))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray state = file.readAll();
    file.close();
    if (bootloaderStart < ShippedFirmwareEnd + 0x400 || !state.endsWith(HexWriter::EndOfFile))
        return false;
    state.chop(HexWriter::EndOfFile.size());
    QByteArray older;
    quint32 seed = 0x01DF1A5Eu;
    for (quint32 a = ShippedFirmwareEnd; a < bootloaderStart - 0x400; ++a) {
        seed = seed * 1103515245u + 12345u;
        older.append(char(seed >> 24));
    }
    state += HexWriter::file({{ShippedFirmwareEnd, older}});
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(state) == state.size();
}

// The flash time of the memory work a simulator's closing summary counts, at its assumed
// figures; -1 when the summary lacks a count.
qint64 flashWorkNs(const QString &summary)
{
    const auto count = [&](const QString &name) -> qint64 {
        for (const QString &line : summary.split(u'\n')) {
            if (line.startsWith(name + QStringLiteral(": ")))
                return line.mid(name.size() + 2).trimmed().toLongLong();
        }
        return -1;
    };
    const qint64 erased = count(QStringLiteral("erased-erase-blocks"));
    const qint64 written = count(QStringLiteral("written-write-blocks"));
    const qint64 eeprom = count(QStringLiteral("written-eeprom-bytes"));
    if (erased < 0 || written < 0 || eeprom < 0)
        return -1;
    const BootEngine::FlashTiming t = SimMarker::assumedFlashTiming();
    return erased * t.eraseBlockNs + written * t.writeBlockNs + eeprom * t.eepromByteNs;
}

struct RunFigures
{
    bool ok = false;
    // The memory work's time at the simulator's assumed figures (with --flash-timing).
    qint64 flashNs = 0;
    QString failure;
    qint64 ns = 0;
    QList<ExchangeTally::Phase> phases;
    qint64 totalBytes = 0;
    // Rounds of erase, write and CRC exchanges after the first verify: a clean update has none.
    qint64 repairBytes = 0;
    int repairPhases = 0;
};

RunFigures updateOnce(int baud, const QString &firmware, const QString &statePath, bool flashTiming)
{
    RunFigures figures;
    QProcess sim;
    const QString path = startSimulator(sim, baud, statePath, flashTiming);
    if (path.isEmpty()) {
        figures.failure = QStringLiteral("cannot start marker-sim");
        return figures;
    }
    {
        auto line = std::make_unique<ExchangeTally>();
        ExchangeTally *tally = line.get();
        RecordingPerson person;
        MarkerController controller(person, std::move(line));
        MarkerSession &session = controller.session();
        session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        ConnectionWorkflow &workflow = controller.connection();
        workflow.options().bootloadBaudRate = baud;
        workflow.options().applicationBaudRate = baud;
        workflow.choosePort(path);
        const QTemporaryDir storeDir;
        QSettings store(storeDir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
        controller.hexImport().setRecentFileStore(&store);
        FirmwareUpdate &update = controller.firmwareUpdate();

        if (workflow.connect() != Result::Success) {
            figures.failure = QStringLiteral("no marker on %1: %2").arg(path, person.last);
        } else {
            tally->restart();
            const Result result = update.updateFirmware(firmware);
            figures.ns = tally->elapsedNs();
            figures.phases = tally->phases();
            figures.totalBytes = tally->total();
            figures.ok =
                result == Result::Success && !update.lastCancelled() && workflow.state().connected;
            if (!figures.ok)
                figures.failure = QStringLiteral("update failed: ") + person.last;
        }
    }
    sim.closeWriteChannel();
    sim.waitForFinished(5000);
    if (flashTiming) {
        // The connect before the update writes nothing: the counts are the update's.
        figures.flashNs = flashWorkNs(QString::fromLocal8Bit(sim.readAllStandardError()));
        if (figures.flashNs < 0 && figures.ok) {
            figures.ok = false;
            figures.failure = QStringLiteral("no memory counts in the simulator's summary");
        }
    }

    bool verified = false;
    for (const ExchangeTally::Phase &p : std::as_const(figures.phases)) {
        using Kind = ExchangeTally::Kind;
        const bool memoryWork = p.kind == Kind::Erase || p.kind == Kind::Write
            || p.kind == Kind::FlashCrc;
        if (verified && memoryWork) {
            figures.repairBytes += p.bytes;
            ++figures.repairPhases;
        }
        if (p.kind == Kind::FlashCrc)
            verified = true;
    }
    return figures;
}

double wireMs(qint64 bytes, int baud)
{
    return double(bytes) * 10.0 * 1000.0 / baud;
}

void printPhases(QTextStream &out, const RunFigures &run, int baud)
{
    out << "  where the time goes (the median run):" << Qt::endl;
    const qint64 first = run.phases.isEmpty() ? run.ns : run.phases.first().startNs;
    out << QStringLiteral("    %1 ms  decode and import, before the first request")
               .arg(double(first) / 1e6, 8, 'f', 1)
        << Qt::endl;
    for (qsizetype i = 0; i < run.phases.size(); ++i) {
        const ExchangeTally::Phase &p = run.phases.at(i);
        const qint64 end = i + 1 < run.phases.size() ? run.phases.at(i + 1).startNs : run.ns;
        out << QStringLiteral("    %1 ms  %2: %3 requests, %4 bytes, wire %5 ms")
                   .arg(double(end - p.startNs) / 1e6, 8, 'f', 1)
                   .arg(ExchangeTally::kindName(p.kind))
                   .arg(p.requests)
                   .arg(p.bytes)
                   .arg(wireMs(p.bytes, baud), 0, 'f', 1)
            << Qt::endl;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false")); // figures only
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Updates to time."),
                      QStringLiteral("N"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("baud"), QStringLiteral("Line rate."), QStringLiteral("B"),
                      QStringLiteral("115200")});
    parser.addOption({QStringLiteral("over-longer-firmware"),
                      QStringLiteral("The marker's old firmware reaches up to the bootloader.")});
    parser.addOption({QStringLiteral("flash-timing"),
                      QStringLiteral("Erases and writes take time in the simulator (its assumed "
                                     "figures).")});
    parser.addPositionalArgument(QStringLiteral("firmware"), QStringLiteral("A firmware file."));
    parser.process(app);
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const int baud = parser.value(QStringLiteral("baud")).toInt();
    const QString firmware = parser.positionalArguments().value(
        0, QStringLiteral(TESSARY_SAMPLES_DIR "/sample-firmware.tff"));
    const bool overLonger = parser.isSet(QStringLiteral("over-longer-firmware"));
    const bool flashTiming = parser.isSet(QStringLiteral("flash-timing"));
    QTextStream out(stdout);

    // Each run starts from its own copy: the simulator saves what the update left.
    const QTemporaryDir stateDir;
    const QString longerState = stateDir.filePath(QStringLiteral("longer.hex"));
    if (overLonger && !writeLongerFirmwareState(longerState)) {
        out << "cannot make the simulator's state file" << Qt::endl;
        return 1;
    }

    QList<RunFigures> done;
    for (int i = 0; i < runs; ++i) {
        QString statePath;
        if (overLonger) {
            statePath = stateDir.filePath(QStringLiteral("run%1.hex").arg(i));
            if (!QFile::copy(longerState, statePath)) {
                out << "cannot copy the simulator's state file" << Qt::endl;
                return 1;
            }
        }
        RunFigures run = updateOnce(baud, firmware, statePath, flashTiming);
        if (!run.ok) {
            out << "run " << i + 1 << ": " << run.failure << Qt::endl;
            return 1;
        }
        out << QStringLiteral("run %1: %2 s, %3 bytes, repair rounds: %4")
                   .arg(i + 1)
                   .arg(double(run.ns) / 1e9, 0, 'f', 3)
                   .arg(run.totalBytes)
                   .arg(run.repairPhases ? QStringLiteral("%1 phases, %2 bytes")
                                               .arg(run.repairPhases)
                                               .arg(run.repairBytes)
                                         : QStringLiteral("none"))
            << Qt::endl;
        done.append(std::move(run));
    }

    std::sort(done.begin(), done.end(),
              [](const RunFigures &a, const RunFigures &b) { return a.ns < b.ns; });
    const RunFigures &median = done.at(done.size() / 2);
    const double medianMs = double(median.ns) / 1e6;
    const double spreadMs = double(done.last().ns - done.first().ns) / 1e6;
    const qint64 neededBytes = median.totalBytes - median.repairBytes;
    const double neededMs = wireMs(neededBytes, baud) + ReleaseMs;
    out << QStringLiteral("firmware update at %1 baud%7: median %2 s over %3 runs, spread %4 s "
                          "(min %5, max %6)")
               .arg(baud)
               .arg(medianMs / 1e3, 0, 'f', 3)
               .arg(done.size())
               .arg(spreadMs / 1e3, 0, 'f', 3)
               .arg(double(done.first().ns) / 1e9, 0, 'f', 3)
               .arg(double(done.last().ns) / 1e9, 0, 'f', 3)
               .arg(overLonger ? QStringLiteral(" over a longer firmware") : QString())
        << Qt::endl;
    // With flash timing the wire is not all the update waits for: its target is the next line's.
    out << QStringLiteral("wire time %1 s (%2 bytes both ways + %3 ms release), ratio %4%5")
               .arg(neededMs / 1e3, 0, 'f', 3)
               .arg(neededBytes)
               .arg(ReleaseMs, 0, 'f', 0)
               .arg(medianMs / neededMs, 0, 'f', 3)
               .arg(flashTiming ? QString() : QStringLiteral(" (target 1.3 or less)"))
        << Qt::endl;
    if (flashTiming) {
        const double flashMs = double(median.flashNs) / 1e6;
        out << QStringLiteral("flash time %1 s (the simulator's assumed figures); wire + flash "
                              "%2 s, ratio %3")
                   .arg(flashMs / 1e3, 0, 'f', 3)
                   .arg((neededMs + flashMs) / 1e3, 0, 'f', 3)
                   .arg(medianMs / (neededMs + flashMs), 0, 'f', 3)
            << Qt::endl;
    }
    printPhases(out, median, baud);
    return 0;
}
