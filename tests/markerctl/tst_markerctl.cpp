/*
 * Runs the markerctl program against a simulated marker and checks what it changes in the marker's
 * memory, what files it leaves and what it prints. Most tests start marker-sim on a
 * pseudo-terminal through Simulator, run the markerctl executable with markerctl(), and then call
 * stopAndLoad to read the memory the simulator saved to its state file. The order is always start,
 * run, stopAndLoad: the memory is read back only after the simulator has ended. Other tests run a
 * MarkerJob in this process through JobOnSimulator, on a virtual clock, so that stops, faults and
 * typed answers land at exact moments without real waiting. Each test fixes the exit codes and
 * output texts it expects.
 */
#include "consoleperson.h"
#include "crc16.h"
#include "headlessenvironment.h"
#include "hexwriter.h"
#include "samplefirmware.h"
#include "markerjob.h"
#include "portlisting.h"
#include "ratememory.h"
#include "ptytests.h"
#include "simdevice.h"
#include "simrig.h"
#include "simmemory.h"
#include "simstatefile.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The sample firmware in two file forms. Updates are fed from either one, and differenceFromSample
// compares a marker's memory against this sample.
const QString SampleHex = SampleFirmwareFiles::Hex;
const QString SampleFirmware = SampleFirmwareFiles::Tff;
// One index used two ways: as a line number in the file that "settings get" writes, and as a byte
// offset into the EEPROM. The tests compare the two directly, so they must stay equal.
constexpr int ScreenBrightnessEntry = 53;

// marker-sim on a pseudo-terminal, its memory kept in a state file across restarts.
class Simulator
{
public:
    // Every start passes the same state file, so memory saved by one run is where the next start
    // begins.
    explicit Simulator(const QString &statePath) : m_state(statePath) {}
    // Destruction stops a simulator that is still running, so a QVERIFY that returns early leaves
    // no marker-sim process behind.
    ~Simulator() { stop(); }

    // Keeps the simulator's standard error, whose exit summary counts what it was asked to do.
    void keepSummary() { m_keepSummary = true; }
    // A "name: value" line of the last exit summary; -1 when there was none.
    qint64 summaryCount(const QString &name) const
    {
        // Reads the saved summary line by line, and the first line starting with the name and ": "
        // wins. Its remainder is parsed as an integer: "erased-erase-blocks: 2" gives 2. Text that
        // is not a number gives 0 from toLongLong.
        for (const QString &line : m_summary.split('\n')) {
            if (line.startsWith(name + QStringLiteral(": ")))
                return line.mid(name.size() + 2).trimmed().toLongLong();
        }
        // Also the result before the first stop and when keepSummary was never called, because
        // m_summary is then empty.
        return -1;
    }

    QString start(const QStringList &extra = {})
    {
        // The channel mode is set before every start. A kept summary needs standard error on a
        // separate channel so stop can read it. Otherwise the simulator's error output goes
        // straight to the test's own.
        m_process.setProcessChannelMode(m_keepSummary ? QProcess::SeparateChannels
                                                      : QProcess::ForwardedErrorChannel);
        // The pseudo-terminal and state-file options always come first; per-test options such as
        // --max-baud or --stall-after are appended after them.
        m_process.start(QStringLiteral(TESSARY_BIN_DIR "/marker-sim"),
                        QStringList{"--pty", "--state", m_state} + extra);
        // An empty result means the simulator did not start, or printed nothing, within ten
        // seconds each. Callers check this with isEmpty before using the name as a port.
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
            return {};
        // The first line marker-sim prints is taken as the pseudo-terminal's name, which is then
        // passed to markerctl as --port.
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Ends the simulator, which saves its memory; the memory as saved.
    SimMemory stopAndLoad()
    {
        // Stops first, because the state file holds the memory only once the simulator has ended.
        stop();
        // A fresh marker-board memory filled from the state file. If loading fails, a warning is
        // printed and the memory is still returned, so the test fails at its own comparison.
        SimMemory memory(SimDevice::markerBoard());
        QString error;
        if (!loadSimState(memory, m_state, &error))
            qWarning("%s", qPrintable(error));
        return memory;
    }

private:
    void stop()
    {
        // Returns at once when nothing runs, so the stop in stopAndLoad and the later one in the
        // destructor do not interfere.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing standard input leaves the simulator to end on its own. Only if it has not
        // finished within 15 seconds is it killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        // Waits again after a possible kill, so the process has finished before its standard error
        // is read.
        m_process.waitForFinished(5000);
        // The summary is taken only after the process has finished, so it holds the whole exit
        // summary.
        if (m_keepSummary)
            m_summary = QString::fromLocal8Bit(m_process.readAllStandardError());
    }

    // Path of the state file, handed to every start of this simulator.
    QString m_state;
    QProcess m_process;
    // Set by keepSummary before start. It chooses the channel mode and whether stop keeps standard
    // error.
    bool m_keepSummary = false;
    QString m_summary;
};

// Outcome of one markerctl process. code stays -1, with out and err empty, when the process did
// not finish within three minutes or did not exit normally.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// markerctl with standard input a closed pipe: nobody at a terminal.
Run markerctl(const QStringList &arguments, const QString &folder = {})
{
    QProcess tool;
    // An empty folder leaves the working directory as the test process's own, which is the run
    // folder set in initTestCase.
    if (!folder.isEmpty())
        tool.setWorkingDirectory(folder);
    tool.start(QStringLiteral(TESSARY_BIN_DIR "/markerctl"), arguments);
    // Standard input is closed at once, so a question markerctl asks finds end of input rather
    // than waiting on the test.
    tool.closeWriteChannel();
    Run run;
    // On a timeout or a crash the Run keeps code -1, so the caller's code check fails and explain
    // shows the empty outputs.
    if (!tool.waitForFinished(180000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.code = tool.exitCode();
    // Both channels are read only after the process ends; QProcess keeps them separate by default.
    run.out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(tool.readAllStandardError());
    return run;
}

QString explain(const Run &run)
{
    // Message text for QVERIFY2, so a failed check shows the code and everything markerctl
    // printed.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(run.code).arg(run.out, run.err);
}

using SampleFirmwareFiles::differenceFromSample;

// The register after feeding [address, address + size) of program memory, low byte first.
quint16 blockCrc(const SimMemory &memory, quint32 address, quint32 size)
{
    Crc16 crc;
    // The register starts from 0, so the result depends only on the bytes fed in.
    crc.setValue(0);
    // Steps two addresses per program word, mapping each address to its storage index with
    // programIndex. Each word feeds its low byte, then bits 8 to 15. A size of e addresses feeds
    // e/2 words, which is e bytes.
    for (quint32 a = address; a < address + size; a += 2) {
        const quint32 word = memory.programWord(quint32(memory.programIndex(a)));
        crc.update(quint8(word & 0xFF));
        crc.update(quint8(word >> 8));
    }
    return crc.value();
}

bool sameProgram(const SimMemory &a, const SimMemory &b)
{
    // Compares program words by storage index over a's count. Every caller passes two memories
    // built for SimDevice::markerBoard(), so the counts match.
    for (quint32 i = 0; i < a.programWordCount(); ++i) {
        if (a.programWord(i) != b.programWord(i))
            return false;
    }
    return true;
}

// markerctl's job for one marker run in this process, against a simulated marker on the
// virtual clock: where a stop takes effect and what a failure reports, without waiting.
struct JobOnSimulator
{
    // answers: who answers questions; typed: the lines a person at the terminal types.
    explicit JobOnSimulator(const CtlRequest &r,
                            ConsolePerson::Answers answers = ConsolePerson::Answers::Defaults,
                            const QStringList &typed = {})
        : person(answers,
                 {[this](const QString &text) {
                      // Everything the job writes for the person collects in console, where tests
                      // look for questions and messages.
                      console += text;
                      // onWrite is read at each write, so a hook assigned after construction, as
                      // in reconnectWithoutAnAnswerIsNoSuccess, still fires.
                      if (onWrite)
                          onWrite(text);
                  },
                  [this]() -> std::optional<QString> {
                      // Each question takes the next typed line in order. Once they run out, the
                      // person gets no line at all.
                      if (typedLines.isEmpty())
                          return std::nullopt;
                      return typedLines.takeFirst();
                  },
                  false, []() -> qint64 { return 0; }, {}})
        , request(r)
        , typedLines(typed)
    {
        // The job talks to the simulated marker over a line driven by the virtual clock, so
        // timeouts pass without real waiting. The raw pointer is kept in line before ownership
        // moves into the job.
        auto simLine = std::make_unique<SimSerialLine>(marker, clock);
        line = simLine.get();
        job = std::make_unique<MarkerJob>(request, QStringLiteral("sim"), person, std::move(simLine));
        job->session().setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
    }

    // Requests of one command the marker has been sent so far.
    QList<QByteArray> requests(int command) const
    {
        // Walks every recorded line event, splits each one into payloads, and keeps only the
        // written payloads whose first byte equals command. Replies from the marker are skipped,
        // and the order is the order sent.
        QList<QByteArray> out;
        for (const SimSerialLine::LineEvent &e : line->events()) {
            for (const QByteArray &payload : SimRig::payloadsOf(e.data)) {
                if (e.kind == SimSerialLine::LineEvent::Write && quint8(payload.at(0)) == command)
                    out.append(payload);
            }
        }
        return out;
    }

    // Field order matters: clock and marker exist before the constructor body hands them to the
    // serial line. person's callbacks touch console, onWrite and typedLines only when called,
    // never during construction.
    VirtualClock clock;
    SimMarker marker;
    QString console;
    // Sees each text as it is written (to act at a given moment of the command).
    std::function<void(const QString &)> onWrite;
    ConsolePerson person;
    CtlRequest request;
    QStringList typedLines;
    // Owned by job, so it is valid only while job lives.
    SimSerialLine *line = nullptr;
    std::unique_ptr<MarkerJob> job;
};

CtlRequest fullUpdate(const QString &backups)
{
    // A full update of SampleHex with yes set and backups going to the given folder. Callers
    // change fields afterwards, for example turning yes off and keepSettings on.
    CtlRequest request;
    request.command = CtlRequest::Command::Update;
    request.yes = true;
    request.file = SampleHex;
    request.full = true;
    request.backupDir = backups;
    return request;
}

} // namespace

// Declared so that CtlExit and ConsolePerson::Answers can serve as columns of data-driven rows.
Q_DECLARE_METATYPE(CtlExit)
Q_DECLARE_METATYPE(ConsolePerson::Answers)

class TestMarkerctl : public QObject
{
    Q_OBJECT

private slots:
    // markerctl saves its backups into the current folder unless told otherwise: every run
    // here, in-process or not, starts in a folder of the test's own, never the checkout. The
    // rates it remembers per port go to settings of this run, not the person's.
    void initTestCase()
    {
        // The folder and the change into it are both checked; if initTestCase fails, no test runs,
        // so no backup lands in an unexpected place.
        QVERIFY(m_runFolder.isValid() && QDir::setCurrent(m_runFolder.path()));
        // Set in this process before any child starts, so every markerctl launched inherits it.
        // Its settings file then lands under m_config, where findsAndRemembersTheFastestRate reads
        // it back.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    // m_dir is made once with the test object and shared by every test. A state file such as
    // state.hex keeps whatever earlier tests left, which is why tests that compare memory first
    // read their own before-state.
    void init() { QVERIFY(m_dir.isValid()); }
    void infoTellsDeviceAndFirmware();
    void findsAndRemembersTheFastestRate();
    void settingsRoundTrip();
    void downloadsABootScreen();
    void updatesThenVerifies();
    void changedOnlyUpdateWritesWhatDiffers_data();
    void changedOnlyUpdateWritesWhatDiffers();
    void questionWithoutAPersonFailsTheUpdate();
    void readWritesTheSimulatorsMemory();
    void eraseKeepsBootloaderAndEeprom();
    void silentMarkerIsNoMarker();
    void portProblemsAreNamed_data();
    void portProblemsAreNamed();
    void markersRunSideBySide();
    void updateRidesOutALostReplyAndAStall();
    void stopRequestEndsTheUpdateBetweenPackets();
    void stopTakesEffectBetweenSteps_data();
    void stopTakesEffectBetweenSteps();
    void failedUpdateNamesItsBackups();
    void badInputStopsBeforeTheMarker_data();
    void badInputStopsBeforeTheMarker();
    void incompleteBootScreenIsAskedAbout_data();
    void incompleteBootScreenIsAskedAbout();
    void answersHelpAndVersionWithoutADisplay_data();
    void answersHelpAndVersionWithoutADisplay();
    void eraseAsksFirst_data();
    void eraseAsksFirst();
    void restoreWritesABackupBack();
    void updateKeepingTheSettingsAsksNothing();
    void reconnectWithoutAnAnswerIsNoSuccess();

private:
    // A file name inside the shared m_dir.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Working directory of this process and of every markerctl run that is given no folder.
    QTemporaryDir m_runFolder;
    QTemporaryDir m_dir;
    // Holds markerctl's settings through XDG_CONFIG_HOME.
    QTemporaryDir m_config;
};

// A line that holds 230400 and no more, through the real serial adapter: markerctl climbs to
// it and remembers it for the port in its settings; a fixed rate is used as given.
void TestMarkerctl::findsAndRemembersTheFastestRate()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("rate.hex"));
    // The simulator accepts rates up to 230400 and no higher.
    const QString pty = sim.start({"--max-baud", "230400"});
    QVERIFY(!pty.isEmpty());
    // The same INI file markerctl writes under XDG_CONFIG_HOME, opened here to clear the
    // remembered rate and later read it.
    QSettings stored(m_config.filePath("Brask/markerctl.conf"), QSettings::IniFormat);
    const QString key = QStringLiteral("NegotiatedBaud/") + StoredRateMemory::keyFor(pty);
    // Another test's simulator may have had this pty's name.
    stored.remove(key);
    // Writes the removal to disk before markerctl reads the file.
    stored.sync();

    const Run first = markerctl({"--port", pty, "info"});
    QVERIFY2(first.code == 0, qPrintable(explain(first)));
    // sync also reloads the file, picking up what markerctl wrote while it ran.
    stored.sync();
    QCOMPARE(stored.value(key).toInt(), 230400);

    // A fixed --baud of 57600 is used as given. The final check shows that neither this run nor
    // the next one overwrites the remembered 230400.
    const Run fixed = markerctl({"--port", pty, "--baud", "57600", "info"});
    QVERIFY2(fixed.code == 0, qPrintable(explain(fixed)));
    const Run again = markerctl({"--port", pty, "--json", "info"});
    QVERIFY2(again.code == 0, qPrintable(explain(again)));
    stored.sync();
    QCOMPARE(stored.value(key).toInt(), 230400);
}

void TestMarkerctl::infoTellsDeviceAndFirmware()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    const QString pty = sim.start();
    QVERIFY(!pty.isEmpty());

    // Text output is checked by fixed strings, including the label padding before each value.
    const Run text = markerctl({"--port", pty, "info"});
    QVERIFY2(text.code == 0, qPrintable(explain(text)));
    QVERIFY2(text.out.contains("TSY-MB64"), qPrintable(text.out));
    QVERIFY(text.out.contains("EEPROM:      [0xF00000, 0xF00400)"));
    QVERIFY(text.out.contains("Firmware:    1.0.3 (supported by this tool)"));

    // Options may follow the command: the same info, with --json and --port given after it.
    const Run json = markerctl({"info", "--json", "--port", pty});
    QVERIFY2(json.code == 0, qPrintable(explain(json)));
    // The JSON is parsed from the whole of standard output. Output that does not parse gives an
    // empty object, and each field comparison below then fails.
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o["command"].toString(), QString("info"));
    QCOMPARE(o["ok"].toBool(), true);
    QCOMPARE(o["port"].toString(), pty);
    QCOMPARE(o["device"]["partName"].toString(), QString("TSY-MB64"));
    QCOMPARE(o["memory"]["program"]["end"].toInteger(), 0x10000);
    QCOMPARE(o["bootloader"]["region"]["start"].toInteger(), SimDevice::markerBoard().bootloader.start);
    QCOMPARE(o["firmware"]["version"].toString(), QString("1.0.3"));
    QCOMPARE(o["firmware"]["supported"].toBool(), true);
    QCOMPARE(o["firmware"]["installed"].toBool(), true);

    // Erased, the marker holds no complete firmware, whatever version its EEPROM names.
    const Run erase = markerctl({"--yes", "--port", pty, "erase"});
    QVERIFY2(erase.code == 0, qPrintable(explain(erase)));
    const Run after = markerctl({"--port", pty, "info"});
    QVERIFY2(after.code == 0, qPrintable(explain(after)));
    QVERIFY2(after.out.contains("Firmware:    none (no complete firmware in program memory)"),
             qPrintable(after.out));
    QVERIFY(!after.out.contains("1.0.3"));
    const Run afterJson = markerctl({"info", "--json", "--port", pty});
    const QJsonObject erased = QJsonDocument::fromJson(afterJson.out.toUtf8()).object();
    // The default of true makes a missing "installed" field fail the check instead of reading as
    // false.
    QCOMPARE(erased["firmware"]["installed"].toBool(true), false);
    QVERIFY(!erased["firmware"].toObject().contains("version"));
}

void TestMarkerctl::settingsRoundTrip()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    // Settings are read into a file with one value per line; only the brightness line is changed,
    // then written back.
    QString pty = sim.start();
    const QString file = path("settings.txt");
    const Run get = markerctl({"--port", pty, "settings", "get", "--out", file});
    QVERIFY2(get.code == 0, qPrintable(explain(get)));
    QList<QByteArray> lines = TestFiles::read(file).split('\n');
    QCOMPARE(lines.at(0), QByteArray("3855"));
    QCOMPARE(lines.at(ScreenBrightnessEntry), QByteArray("50"));
    // Changes the file only; the marker still holds 50.
    lines[ScreenBrightnessEntry] = "80";
    QVERIFY(TestFiles::write(file, lines.join('\n')));

    // diff answers a script as diff(1) does: something differs, with a code of its own.
    const Run diff = markerctl({"--port", pty, "settings", "diff", file});
    QVERIFY2(diff.code == 13, qPrintable(explain(diff)));
    // diff prints one line per differing setting, with unit and old and new values, and reports
    // the count on standard error.
    QCOMPARE(diff.out, QString("System  Screen Brightness: 50 % -> 80 %\n"));
    QVERIFY2(diff.err.endsWith("markerctl: 1 settings differ\n"), qPrintable(explain(diff)));
    // diff must not write: after the simulator stops, the EEPROM byte is still 50.
    QCOMPARE(quint8(sim.stopAndLoad().eeprom().at(ScreenBrightnessEntry)), quint8(50));

    // stopAndLoad ended the simulator, so it is started again. The pseudo-terminal name can
    // change, which is why pty is read anew each time.
    pty = sim.start();
    // The backups of what the marker held go to the current folder.
    const Run set = markerctl({"--json", "--port", pty, "settings", "set", file}, m_dir.path());
    QVERIFY2(set.code == 0, qPrintable(explain(set)));
    const QJsonObject o = QJsonDocument::fromJson(set.out.toUtf8()).object();
    QCOMPARE(o["written"].toBool(), true);
    // Exactly one setting changed, and its new value is reported as the text "80".
    QCOMPARE(o["changes"].toArray().size(), 1);
    QCOMPARE(o["changes"][0]["to"].toString(), QString("80"));
    QCOMPARE(quint8(sim.stopAndLoad().eeprom().at(ScreenBrightnessEntry)), quint8(80));
    const QString backup = o["backup"]["eeprom"].toString();
    // With no --backup-dir, the backup lands in markerctl's working directory, which here is
    // m_dir.
    QCOMPARE(QFileInfo(backup).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    SimMemory before(SimDevice::markerBoard());
    QString error;
    // The backup is a file loadSimState can read, and it holds the value from before the set, 50.
    QVERIFY2(loadSimState(before, backup, &error), qPrintable(error));
    QCOMPARE(quint8(before.eeprom().at(ScreenBrightnessEntry)), quint8(50));

    pty = sim.start();
    const Run shown = markerctl({"--port", pty, "settings", "get"});
    QVERIFY2(shown.code == 0, qPrintable(explain(shown)));
    // " +" allows any padding between the label and the value.
    QVERIFY2(shown.out.contains(QRegularExpression("\n  Screen Brightness: +80 %\n")), qPrintable(shown.out));
    QVERIFY(shown.out.startsWith("Config 1\n  Firing Mode:"));
    // Nothing left to change: nothing is written, nothing backed up, and diff finds nothing.
    const Run again = markerctl({"--port", pty, "settings", "set", file, "--backup-dir", path("again")});
    // Code 11 when --backup-dir names a folder that does not exist yet.
    QVERIFY2(again.code == 11, qPrintable(explain(again))); // the folder must exist
    QVERIFY(QDir().mkpath(path("again")));
    const Run nothing = markerctl({"--port", pty, "settings", "set", file, "--backup-dir", path("again")});
    QVERIFY2(nothing.code == 0 && nothing.out.contains("No settings differ."), qPrintable(explain(nothing)));
    // Even with the folder present, nothing is written into it when nothing differs.
    QVERIFY(QDir(path("again")).isEmpty());
    const Run same = markerctl({"--json", "--port", pty, "settings", "diff", file});
    QVERIFY2(same.code == 0, qPrintable(explain(same)));
    QCOMPARE(QJsonDocument::fromJson(same.out.toUtf8()).object()["changes"].toArray().size(), 0);
}

void TestMarkerctl::downloadsABootScreen()
{
    SKIP_WITHOUT_PTY();
    QByteArray screen;
    for (int i = 0; i < 512; ++i)
        screen += QByteArray::number((i * 7) % 256) + "\r\n";
    const QString file = path("screen.tbs");
    QVERIFY(TestFiles::write(file, screen));
    Simulator sim(path("state.hex"));
    const QString pty = sim.start();
    const QString backups = path("screen-backups");
    QVERIFY(QDir().mkpath(backups));
    // The simulator is not checked for a name here, so a failed start shows up as a markerctl
    // failure.
    const Run run = markerctl({"--port", pty, "bootscreen", file, "--backup-dir", backups});
    QVERIFY2(run.code == 0, qPrintable(explain(run)));
    const QByteArray eeprom = sim.stopAndLoad().eeprom();
    // The boot screen is expected at EEPROM offset 512, one byte per line, in file order.
    for (int i = 0; i < 512; ++i)
        QCOMPARE(quint8(eeprom.at(512 + i)), quint8((i * 7) % 256));
    // The boot-screen download leaves exactly one EEPROM backup in the given folder.
    QCOMPARE(QDir(backups).entryList({"marker-backup-*-eeprom.hex"}).size(), 1);
}

void TestMarkerctl::updatesThenVerifies()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    // Started and stopped once so that shipped holds the memory this test begins with, whatever
    // earlier tests left in state.hex.
    QVERIFY(!sim.start().isEmpty());
    const SimMemory shipped = sim.stopAndLoad();
    QString pty = sim.start();
    const QString backups = path("backups");
    QVERIFY(QDir().mkpath(backups));

    const Run update = markerctl({"--port", pty, "--yes", "update", SampleFirmware, "--backup-dir", backups});
    QVERIFY2(update.code == 0, qPrintable(explain(update)));
    // Either wording of success is accepted.
    QVERIFY(update.out.contains("version 1.0.3") || update.out.contains("firmware updated"));

    // The marker's EEPROM and settings before the defaults replaced them, in files it names.
    const QStringList eepromBackups = QDir(backups).entryList({"marker-backup-*-eeprom.hex"});
    const QStringList settingsBackups = QDir(backups).entryList({"marker-backup-*-settings.txt"});
    QCOMPARE(eepromBackups.size(), 1);
    QCOMPARE(settingsBackups.size(), 1);
    // The error output names the EEPROM backup file.
    QVERIFY(update.err.contains(eepromBackups.first()));
    SimMemory backup(SimDevice::markerBoard());
    QString error;
    QVERIFY2(loadSimState(backup, QDir(backups).filePath(eepromBackups.first()), &error), qPrintable(error));
    // The EEPROM backup equals the EEPROM from before the update.
    QCOMPARE(backup.eeprom(), shipped.eeprom());
    const QList<QByteArray> settingsLines =
        TestFiles::read(QDir(backups).filePath(settingsBackups.first())).split('\n');
    QCOMPARE(settingsLines.at(0), QByteArray("3855"));
    // The settings backup's brightness line matches the byte the marker held before the update.
    QCOMPARE(settingsLines.at(ScreenBrightnessEntry).toInt(), int(quint8(shipped.eeprom().at(ScreenBrightnessEntry))));

    const SimMemory updated = sim.stopAndLoad();
    // An empty difference text is expected once the update matches the sample.
    QCOMPARE(differenceFromSample(updated), QString());

    pty = sim.start();
    const Run verify = markerctl({"--port", pty, "verify", SampleFirmware});
    QVERIFY2(verify.code == 0, qPrintable(explain(verify)));
    // A file the marker does not hold: a mismatch, with its own code.
    const QString other = path("other.hex");
    // A jump at address 0 to 0x100 (GOTO 0x80 words), then other code there.
    QVERIFY(TestFiles::write(other, HexWriter::file({{0x0000, QByteArray::fromHex("80EF00F0")},
                                                     {0x0100, QByteArray(64, '\x12')}})));
    const Run mismatch = markerctl({"--port", pty, "verify", other});
    // Verifying against different contents fails with code 8, which differs from a failed run.
    QVERIFY2(mismatch.code == 8, qPrintable(explain(mismatch)));
}

// Rows of changedOnlyUpdateWritesWhatDiffers: no change, one word flipped, or a two-word change
// that leaves the erase block's CRC as it was.
enum class Variant { Same, OneWord, EraseGridCollision };
Q_DECLARE_METATYPE(Variant)

void TestMarkerctl::changedOnlyUpdateWritesWhatDiffers_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<int>("blocks"); // erase blocks that must be erased and written
    QTest::newRow("the firmware the marker holds") << Variant::Same << 0;
    QTest::newRow("one word changed") << Variant::OneWord << 1;
    QTest::newRow("a change the erase grid's CRC cannot see") << Variant::EraseGridCollision << 1;
}

void TestMarkerctl::changedOnlyUpdateWritesWhatDiffers()
{
    SKIP_WITHOUT_PTY();
    QFETCH(Variant, variant);
    QFETCH(int, blocks);
    Simulator sim(path("state.hex"));
    // Must come before start, since start uses it to choose the channel mode.
    sim.keepSummary();
    QString pty = sim.start();
    QVERIFY(!pty.isEmpty());
    // A first update writes the sample, so the marker holds it before the changed file is sent.
    const Run first = markerctl({"--port", pty, "--yes", "update", SampleHex, "--backup-dir", m_dir.path()});
    QVERIFY2(first.code == 0, qPrintable(explain(first)));
    QCOMPARE(differenceFromSample(sim.stopAndLoad()), QString());

    // The sample again, changed in the erase block at 0x2800 as the row says.
    SimMemory firmware(SimDevice::markerBoard());
    QString error;
    QVERIFY2(loadSimState(firmware, SampleHex, &error), qPrintable(error));
    // Erase-block size in program addresses; blockCrc and the change offsets below use the same
    // units.
    const quint32 e = SimDevice::markerBoard().eraseBlockSize;
    const quint32 block = 0x2800;
    const quint32 before = blockCrc(firmware, block, e);
    // XORs bits into the program word at an address: 0x0101 flips bit 0 of each of its two bytes.
    auto change = [&](quint32 address, quint32 bits) {
        const quint32 i = quint32(firmware.programIndex(address));
        firmware.setProgramWord(i, firmware.programWord(i) ^ bits);
    };
    if (variant == Variant::OneWord) {
        // The one changed word sits at 0x2900, 0x100 addresses into the block.
        change(block + 0x100, 0x0101);
    } else if (variant == Variant::EraseGridCollision) {
        // Two words on either side of the block's middle: the second cancels the first's
        // effect on the CRC register by the block's end, so every erase-grid CRC stays the
        // same, while the grid shifted by half a block sees the change.
        Crc16 difference;
        // r is the register, started from 0, after the bytes of the first change's XOR, 0x01 then
        // 0x00.
        difference.setValue(0);
        difference.update(quint8(0x01));
        difference.update(quint8(0x00));
        const quint16 r = difference.value();
        change(block + e / 2 - 2, 0x0001);
        // The second word is XORed with r's bytes swapped, so its low byte, which is fed first,
        // carries r's high byte. If r were 0x1234, the word would be XORed with 0x3412. The cast
        // drops the bits that r << 8 pushes above 16.
        change(block + e / 2, quint16((r >> 8) | (r << 8)));
        // Checked here, so any change that breaks the cancellation fails at this line rather than
        // later in markerctl's block count.
        QCOMPARE(blockCrc(firmware, block, e), before);
    }
    const QString file = path("variant.hex");
    QVERIFY2(saveSimState(firmware, file, &error), qPrintable(error));

    pty = sim.start();
    // No --full is given, so the JSON reports a "changed" write and the number of changed blocks.
    const Run update = markerctl({"--port", pty, "--yes", "--json", "update", file, "--backup-dir", m_dir.path()});
    QVERIFY2(update.code == 0, qPrintable(explain(update)));
    const QJsonObject result = QJsonDocument::fromJson(update.out.toUtf8()).object();
    QCOMPARE(result.value("write").toString(), QStringLiteral("changed"));
    QCOMPARE(result.value("blocks").toObject().value("changed").toInt(), blocks);
    const SimMemory updated = sim.stopAndLoad();
    // With anything to write, the firmware's entry block is erased first and written last.
    const qint64 touched = blocks ? blocks + 1 : 0;
    QCOMPARE(sim.summaryCount("erased-erase-blocks"), touched);
    const qint64 written = sim.summaryCount("written-write-blocks");
    // With blocks to write, the count of written write-blocks must be at least 1 and at most
    // touched times the write blocks in one erase block. If an erase block held 4 write blocks and
    // 2 were touched, the limit would be 8. With nothing to write, it must be 0.
    QVERIFY2(blocks ? written > 0 && written <= touched * (e / SimDevice::markerBoard().writeBlockSize)
                    : written == 0,
             qPrintable(QString::number(written)));
    QCOMPARE(sim.summaryCount("bootloader-touches"), qint64(0));
    // Every word from address 4 up to 4 below the bootloader must equal the changed file; the
    // words at 0 and 2 are left out of this comparison.
    for (quint32 a = 4; a < SimDevice::markerBoard().bootloader.start - 4; a += 2) {
        const quint32 i = quint32(updated.programIndex(a));
        QVERIFY2(updated.programWord(i) == firmware.programWord(i), qPrintable(QString::number(a, 16)));
    }
}

void TestMarkerctl::questionWithoutAPersonFailsTheUpdate()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    QVERIFY(!sim.start().isEmpty());
    // The memory before the run, to show afterwards that nothing was written.
    const SimMemory before = sim.stopAndLoad();
    const QString pty = sim.start();
    QElapsedTimer timer;
    timer.start();
    // No --yes and a closed standard input: the update's question has nobody to answer it, and the
    // expected code is 9.
    const Run run = markerctl({"--port", pty, "update", SampleHex}, m_dir.path());
    QVERIFY2(run.code == 9, qPrintable(explain(run)));
    QVERIFY(run.err.contains("Default Settings"));
    QVERIFY(run.err.contains("--yes"));
    // The question says what else goes and how to keep it, in markerctl's terms.
    QVERIFY(run.err.contains("boot screen"));
    QVERIFY(run.err.contains("--keep-settings"));
    QVERIFY(!run.err.contains("Program->Settings"));
    // Nobody was asked, so nobody cancelled.
    QVERIFY2(!(run.out + run.err).contains("canceled by user"), qPrintable(explain(run)));
    QVERIFY2((run.out + run.err).contains("nobody answered"), qPrintable(explain(run)));
    const SimMemory after = sim.stopAndLoad();
    // Neither program memory nor EEPROM changed.
    QVERIFY(sameProgram(before, after));
    QCOMPARE(after.eeprom(), before.eeprom());
}

void TestMarkerctl::readWritesTheSimulatorsMemory()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    const QString pty = sim.start();
    const QString out = path("memory.hex");
    // Reads the whole marker into one hex file.
    const Run run = markerctl({"--port", pty, "read", "--out", out});
    QVERIFY2(run.code == 0, qPrintable(explain(run)));
    const SimMemory marker = sim.stopAndLoad();

    // A standard tool reads the file.
    const QString srecInfo = QStandardPaths::findExecutable("srec_info");
    // srec_info is used only where it is installed; otherwise the file is checked by loadSimState
    // alone.
    if (!srecInfo.isEmpty()) {
        QProcess info;
        info.start(srecInfo, {out, "-intel"});
        QVERIFY(info.waitForFinished(30000));
        QVERIFY2(info.exitCode() == 0, info.readAllStandardError().constData());
    }
    SimMemory read(SimDevice::markerBoard());
    QString error;
    // The file must hold program memory, EEPROM and configuration exactly as the simulator saved
    // them.
    QVERIFY2(loadSimState(read, out, &error), qPrintable(error));
    QVERIFY(sameProgram(read, marker));
    QCOMPARE(read.eeprom(), marker.eeprom());
    QCOMPARE(read.config(), marker.config());
}

void TestMarkerctl::eraseKeepsBootloaderAndEeprom()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    QVERIFY(!sim.start().isEmpty());
    // Memory before the erase, for the bootloader and EEPROM comparisons.
    const SimMemory before = sim.stopAndLoad();
    const QString pty = sim.start();
    const Run run = markerctl({"--port", pty, "--yes", "erase"});
    QVERIFY2(run.code == 0, qPrintable(explain(run)));
    const SimMemory after = sim.stopAndLoad();
    const SimDevice &d = after.device();
    bool programLeft = false;
    bool bootloaderKept = true;
    // Walks every flash address two at a time. Words inside bootloader blocks must be unchanged,
    // and every other word must equal the device's blank value.
    for (quint32 a = d.flash.start; a < d.flash.end; a += 2) {
        const quint32 i = quint32(after.programIndex(a));
        if (d.bootloaderBlocks().contains(a))
            bootloaderKept = bootloaderKept && after.programWord(i) == before.programWord(i);
        else
            programLeft = programLeft || after.programWord(i) != d.blankValue();
    }
    QVERIFY(!programLeft);
    QVERIFY(bootloaderKept);
    // The EEPROM is compared separately, since the walk covers flash only.
    QCOMPARE(after.eeprom(), before.eeprom());
}

void TestMarkerctl::silentMarkerIsNoMarker()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    // The simulator runs with --silent-stx. markerctl must then exit with code 5, report
    // "no-marker", and name the port.
    const QString pty = sim.start({"--silent-stx", "1000000"});
    const Run run = markerctl({"--json", "--port", pty, "info"});
    QVERIFY2(run.code == 5, qPrintable(explain(run)));
    QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).object()["result"].toString(), QString("no-marker"));
    QVERIFY(run.err.contains("no marker answers on " + pty));
}

void TestMarkerctl::portProblemsAreNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named"); // markerctl's last line
    QTest::newRow("a port that does not exist")
        << QStringList{"--port", "/dev/pts/999999", "info"}
        << "markerctl: there is no port /dev/pts/999999 ('markerctl ports' lists the ports)\n";
    QTest::newRow("no port given, none to pick")
        << QStringList{"info"}
        << "markerctl: no port was given, and no serial port here is described as a USB serial "
           "port: give --port NAME ('markerctl ports' lists the ports)\n";
}

void TestMarkerctl::portProblemsAreNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    // Without --port, the result depends on this machine's ports. If the automatic choice would
    // pick one, the expected message cannot appear, so the row is skipped.
    if (!arguments.contains("--port") && PortListing::automaticChoice(systemPorts()) >= 0)
        QSKIP("this machine has a port the automatic selection picks");
    const Run run = markerctl(arguments);
    // Both rows give code 5, and the last line of standard error is compared whole.
    QVERIFY2(run.code == 5, qPrintable(explain(run)));
    QVERIFY2(run.err.endsWith(named), qPrintable(explain(run)));
    // Nothing of the window's words for a port that was never there.
    if (!arguments.contains("--port"))
        QVERIFY2(!run.err.contains("click Connect", Qt::CaseInsensitive), qPrintable(explain(run)));
}

void TestMarkerctl::markersRunSideBySide()
{
    SKIP_WITHOUT_PTY();
    // Three markers; the last stops answering in the middle of its update.
    Simulator first(path("first.hex")), second(path("second.hex")), third(path("third.hex"));
    // The third simulator gets --stall-after 12 with --stall-for-good. Rows of the result table
    // follow this order of ports.
    const QStringList ports{first.start(), second.start(), third.start({"--stall-after", "12", "--stall-for-good"})};
    QVERIFY(!ports.contains(QString()));
    const Run run = markerctl({"--yes", "--port", ports[0], "--port", ports[1], "--port", ports[2], "update",
                               SampleFirmware, "--full", "--backup-dir", m_dir.path()});
    // Code 7 when one marker of several fails.
    QVERIFY2(run.code == 7, qPrintable(explain(run)));
    const QStringList table = run.out.split('\n', Qt::SkipEmptyParts);
    // A header line plus one row per port; empty lines are dropped before counting.
    QCOMPARE(table.size(), 4);
    QVERIFY(table[0].startsWith("PORT"));
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(table[i + 1].startsWith(ports[i]), qPrintable(run.out));
        // The result column is matched with spaces around it, so one result name cannot match part
        // of another.
        QVERIFY2(table[i + 1].contains(i < 2 ? " success " : " operation-failed "), qPrintable(run.out));
    }
    // Every line a marker wrote names it.
    for (const QString &line : run.err.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith('[' + ports[0]) || line.startsWith('[' + ports[1]) || line.startsWith('[' + ports[2]),
                 qPrintable(line));
    // Only the two markers that succeeded must match the sample; the third one's memory is not
    // checked.
    QCOMPARE(differenceFromSample(first.stopAndLoad()), QString());
    QCOMPARE(differenceFromSample(second.stopAndLoad()), QString());
}

void TestMarkerctl::updateRidesOutALostReplyAndAStall()
{
    SKIP_WITHOUT_PTY();
    // Over a pseudo-terminal nothing resets the marker but closing the port: the connect's
    // answer lost, and a bootloader that hangs in the middle of the update, are both mended that
    // way.
    Simulator sim(path("stalling.hex"));
    // The simulator gets both a --mute-request and a --stall-after fault in one run. Success means
    // markerctl recovered from both on its own.
    const QString pty = sim.start({"--mute-request", "1", "--stall-after", "25"});
    QVERIFY(!pty.isEmpty());
    const Run update = markerctl({"--port", pty, "--yes", "update", SampleFirmware, "--full",
                                  "--backup-dir", m_dir.path()});
    QVERIFY2(update.code == 0, qPrintable(explain(update)));
    QCOMPARE(differenceFromSample(sim.stopAndLoad()), QString());
}

void TestMarkerctl::stopRequestEndsTheUpdateBetweenPackets()
{
    SKIP_WITHOUT_PTY();
    // At a real line rate the write takes long enough to be stopped in the middle: a line
    // that holds 19200 and no more, which markerctl finds by itself.
    Simulator sim(path("state.hex"));
    const QString pty = sim.start({"--max-baud", "19200"});
    QProcess tool;
    // waitForReadyRead waits on the current read channel, so it is set to standard error, where
    // the progress text appears.
    tool.setReadChannel(QProcess::StandardError);
    tool.start(QStringLiteral(TESSARY_BIN_DIR "/markerctl"),
               {"--port", pty, "--yes", "update", SampleFirmware, "--backup-dir", m_dir.path()});
    tool.closeWriteChannel();
    QString err;
    // Reads until "Flashing firmware" appears. Each wait may last up to a minute, and a timeout
    // fails with the text seen so far.
    while (!err.contains("Flashing firmware")) {
        QVERIFY2(tool.waitForReadyRead(60000), qPrintable(err));
        err += QString::fromLocal8Bit(tool.readAllStandardError());
    }
    tool.terminate(); // as Ctrl-C
    QVERIFY(tool.waitForFinished(60000));
    err += QString::fromLocal8Bit(tool.readAllStandardError());
    // markerctl must handle the termination signal and exit normally with code 10, rather than be
    // ended by the signal.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 10, qPrintable(err));
    QVERIFY(err.contains("markerctl: stopped: "));
    // The stop must come before the flash completes, not after it.
    QVERIFY(!err.contains("Flash successful"));
}

void TestMarkerctl::stopTakesEffectBetweenSteps_data()
{
    QTest::addColumn<int>("eepromRead"); // the whole-EEPROM read during which the stop first shows
    QTest::addColumn<CtlExit>("exit");
    QTest::addColumn<bool>("written");
    // That read completes, and no step may start after it, although each new operation
    // clears the abort.
    QTest::newRow("connect's last EEPROM packet") << 1 << CtlExit::Aborted << false;
    // Program memory and the default settings are written and read back: the update is done
    // and is reported as done, whether or not the reconnect then runs.
    QTest::newRow("the read-back of the default settings") << 2 << CtlExit::Success << true;
}

void TestMarkerctl::stopTakesEffectBetweenSteps()
{
    QFETCH(int, eepromRead);
    // Runs in process so the stop check sees each packet as it is sent.
    JobOnSimulator sim(fullUpdate(m_dir.path()));
    const MemoryRange eeprom = SimDevice::markerBoard().eeprom;
    // The stop check counts ReadEeprom requests whose address plus count reaches the EEPROM's end,
    // which is the last packet of each whole-EEPROM read. With eepromRead 2, it turns true once
    // the second whole read's last packet has been sent.
    sim.job->setStopCheck([&] {
        int reads = 0;
        for (const QByteArray &r : sim.requests(BootPacket::ReadEeprom))
            reads += SimRig::addressOf(r) + SimRig::count16Of(r) >= eeprom.end ? 1 : 0;
        return reads >= eepromRead;
    });
    const CommandResult result = sim.job->run();
    // QTEST compares the result with the row's "exit" column.
    QTEST(result.exit, "exit");
    QFETCH(bool, written);
    if (written) {
        QVERIFY(sim.marker.erasedBlocks() > 0);
        QVERIFY2(result.message.startsWith("firmware updated and verified"), qPrintable(result.message));
    } else {
        QVERIFY2(result.message.startsWith("stopped: "), qPrintable(result.message));
        // Nothing erased, written or stored to EEPROM: the stop came before any change.
        QCOMPARE(sim.marker.erasedBlocks(), quint64(0));
        QCOMPARE(sim.marker.writtenBlocks(), quint64(0));
        QCOMPARE(sim.marker.eepromBytesWritten(), quint64(0));
    }
}

void TestMarkerctl::failedUpdateNamesItsBackups()
{
    // The marker goes silent in the middle of the write: the result that reports the failure
    // must still say where the marker's settings were saved.
    JobOnSimulator sim(fullUpdate(m_dir.path()));
    // Faults are set before run so that the stall falls inside the write. After 12 requests the
    // marker stops answering and stays silent.
    SimFaults faults;
    faults.stallAfter = 12;
    faults.stallForGood = true;
    sim.marker.setFaults(faults);
    const CommandResult result = sim.job->run();
    QCOMPARE(result.exit, CtlExit::OperationFailed);
    const QJsonObject backup = result.toJson("update")["backup"].toObject();
    // The backup paths come from the JSON of a failed update, and both files must exist on disk.
    for (const QString &file : {QStringLiteral("eeprom"), QStringLiteral("settings")})
        QVERIFY2(QFileInfo(backup[file].toString()).isFile(), qPrintable(file + " in " + result.message));
    // The request was full, so details report a full write even though the write failed.
    QCOMPARE(result.details["write"].toString(), QString("full"));
}

void TestMarkerctl::badInputStopsBeforeTheMarker_data()
{
    QTest::addColumn<QStringList>("arguments"); // FILE stands for the file below
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");   // null: the file is missing
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named");        // what the error line says

    // Code 2 for usage errors; these rows need no file.
    QTest::newRow("unknown command") << QStringList{"flash"} << "" << QByteArray() << 2 << "unknown command";
    QTest::newRow("unknown option") << QStringList{"info", "--fast"} << "" << QByteArray() << 2 << "fast";
    QTest::newRow("missing firmware file") << QStringList{"update", "FILE"} << "gone.tff" << QByteArray() << 3
                                           << "no such file";
    QTest::newRow("damaged firmware file") << QStringList{"update", "FILE"} << "bad.tff" << QByteArray(":0123\n")
                                           << 4 << "not an authentic firmware file";
    QTest::newRow("hex with a bad checksum")
        << QStringList{"verify", "FILE"} << "bad.hex" << QByteArray(":0400000001020304FF\n:00000001FF\n") << 4
        << "line 1: bad checksum";
    QTest::newRow("no settings file") << QStringList{"settings", "set", "FILE"} << "s.txt" << QByteArray("12\n3\n")
                                      << 4 << "not a settings file";
    QTest::newRow("binary boot screen") << QStringList{"bootscreen", "FILE"} << "s.tbs"
                                        << QByteArray("\x00\x01\x02\x03", 4) << 4 << "binary";
    // The folder "none" is never made, so the output file cannot be written: code 11.
    QTest::newRow("read into a missing folder") << QStringList{"read", "--out", "FILE"} << "none/m.hex"
                                                << QByteArray() << 11 << "cannot write";
    QTest::newRow("restore a firmware file") << QStringList{"restore", "FILE"} << "fw.tff"
                                             << QByteArray(":0123\n") << 4 << "not an EEPROM backup";
    QTest::newRow("restore with a bad record") << QStringList{"restore", "FILE"} << "b.hex"
                                               << QByteArray(":0400000001020304FF\n:00000001FF\n") << 4
                                               << "line 1: bad checksum";
}

void TestMarkerctl::badInputStopsBeforeTheMarker()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString file = path(name);
    // A null content leaves the file uncreated, which is how the missing-file row gets its missing
    // file.
    if (!content.isNull())
        QVERIFY(TestFiles::write(file, content));
    // Puts the row's file path in place of the word FILE in the arguments.
    arguments.replaceInStrings("FILE", file);
    // No marker is there to touch: a bad input must be found before any port is opened.
    const Run run = markerctl(QStringList{"--port", path("no-such-port")} + arguments);
    QTEST(run.code, "code");
    QFETCH(QString, named);
    QVERIFY2(run.err.contains(named), qPrintable(explain(run)));
    // Apart from usage errors, the error output is exactly one line, and it names the file.
    if (run.code != 2) {
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.err.contains(file));
    }
}

void TestMarkerctl::incompleteBootScreenIsAskedAbout_data()
{
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<ConsolePerson::Answers>("answers");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<CtlExit>("exit");

    using A = ConsolePerson::Answers;
    // Nobody at a terminal and no --yes: a question nobody can answer, as the update's are.
    QTest::newRow("no terminal") << false << A::Nobody << QStringList() << CtlExit::NeedsPerson;
    // Answers::Defaults stands for --yes here; the request itself leaves yes unset.
    QTest::newRow("--yes downloads it") << false << A::Defaults << QStringList() << CtlExit::Success;
    QTest::newRow("answered yes") << false << A::Terminal << QStringList{"y"} << CtlExit::Success;
    QTest::newRow("answered no") << false << A::Terminal << QStringList{"no"} << CtlExit::Aborted;
    QTest::newRow("a whole file asks nothing") << true << A::Nobody << QStringList() << CtlExit::Success;
}

void TestMarkerctl::incompleteBootScreenIsAskedAbout()
{
    QFETCH(bool, wellFormed);
    QFETCH(ConsolePerson::Answers, answers);
    QFETCH(QStringList, typed);
    QFETCH(CtlExit, exit);

    // 300 lines, four of them no byte: what the editor warns about before opening it. The whole
    // file holds the bytes those lines stand for.
    const QByteArray screen = wellFormed ? "0\n231\n255\n0\n" + QByteArray("7\n").repeated(508)
                                         : "256\n999\n-1\n12a\n" + QByteArray("7\n").repeated(296);
    const QString file = path("screen.tbs");
    QVERIFY(TestFiles::write(file, screen));

    CtlRequest request;
    request.command = CtlRequest::Command::BootScreen;
    request.file = file;
    request.backupDir = m_dir.path();
    // A boot-screen request with no --yes; whether it asks, and who answers, depends on the row.
    JobOnSimulator sim(request, answers, typed);
    const CommandResult result = sim.job->run();
    QVERIFY2(result.exit == exit, qPrintable(result.message + "\n" + sim.console));

    // Either the JSON warning is empty for a whole file, or it carries the line count and the
    // lines that were not bytes.
    const QJsonObject warning = result.toJson("bootscreen")["warning"].toObject();
    if (wellFormed) {
        QVERIFY(warning.isEmpty());
        QVERIFY(!sim.console.contains("Incomplete Boot Screen"));
    } else {
        // The same sentences must appear both in what the person saw and in the JSON warning text.
        for (const QString &said : {sim.console, warning["text"].toString()}) {
            QVERIFY2(said.contains("It has 300 lines, but a boot screen has 512"), qPrintable(said));
            QVERIFY2(said.contains("4 of its lines hold no number from 0 to 255: line 1, 2, 3, 4."),
                     qPrintable(said));
        }
        QCOMPARE(warning["lineCount"].toInt(), 300);
        QCOMPARE(warning["notByteLines"]["count"].toInt(), 4);
        QCOMPARE(warning["notByteLines"]["first"].toArray().size(), 4);
    }
    const QByteArray eeprom = sim.marker.memory().eeprom();
    // A refused or unanswered download writes no EEPROM byte.
    if (exit != CtlExit::Success) {
        QCOMPARE(sim.marker.eepromBytesWritten(), quint64(0));
        return;
    }
    // Sent as the low 8 bits, text as 0, and the lines the file lacks as 0.
    const QList<quint8> first{0, 231, 255, 0, 7};
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(quint8(eeprom.at(512 + i)), first.at(i));
    QCOMPARE(quint8(eeprom.at(512 + 299)), quint8(7));
    // Index 300 is the first line the 300-line file lacks, so it is sent as 0; the whole file has
    // 7 there.
    QCOMPARE(quint8(eeprom.at(512 + 300)), quint8(wellFormed ? 7 : 0));
}

void TestMarkerctl::answersHelpAndVersionWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // empty: none at all, nor a display to find one
    QTest::addColumn<QString>("saying");
    // Each request runs twice: with no platform and no display at all, and with the offscreen
    // platform.
    for (const QString platform : {"", "offscreen"}) {
        const QString suffix = platform.isEmpty() ? ", no platform" : ", " + platform;
        QTest::newRow(qPrintable("--help" + suffix)) << QStringList{"--help"} << platform << "Exit codes";
        QTest::newRow(qPrintable("--version" + suffix))
            << QStringList{"--version"} << platform << "markerctl " MARKERCTL_VERSION "\n";
        QTest::newRow(qPrintable("settings --help" + suffix))
            << QStringList{"--port", "/dev/null", "settings", "--help"} << platform << "settings diff FILE";
    }
}

void TestMarkerctl::answersHelpAndVersionWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, saying);
    // The environment has no display, and only the row's platform, if any.
    const QProcessEnvironment environment = environmentWithoutDisplay(platform);
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(TESSARY_BIN_DIR "/markerctl"), arguments);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(output.contains(saying), qPrintable(output));
    // Nothing at all may reach standard error.
    QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardError()), QString());
}

void TestMarkerctl::eraseAsksFirst_data()
{
    QTest::addColumn<ConsolePerson::Answers>("answers");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<CtlExit>("exit");
    using A = ConsolePerson::Answers;
    QTest::newRow("no terminal, no --yes") << A::Nobody << QStringList() << CtlExit::NeedsPerson;
    QTest::newRow("--yes") << A::Defaults << QStringList() << CtlExit::Success;
    // An empty line, as from Enter alone, counts as No.
    QTest::newRow("Enter takes No") << A::Terminal << QStringList{""} << CtlExit::Aborted;
    QTest::newRow("answered yes") << A::Terminal << QStringList{"y"} << CtlExit::Success;
}

void TestMarkerctl::eraseAsksFirst()
{
    QFETCH(ConsolePerson::Answers, answers);
    QFETCH(QStringList, typed);
    QFETCH(CtlExit, exit);
    CtlRequest request;
    request.command = CtlRequest::Command::Erase;
    // yes is set only in the row that stands for --yes.
    request.yes = answers == ConsolePerson::Answers::Defaults;
    JobOnSimulator sim(request, answers, typed);

    const CommandResult result = sim.job->run();
    QVERIFY2(result.exit == exit, qPrintable(result.message + "\n" + sim.console));
    // The question text appears in the console in every row, even under --yes and with nobody at a
    // terminal.
    QVERIFY(sim.console.contains("Erase Program Memory?"));
    if (exit == CtlExit::Success)
        QVERIFY(sim.marker.erasedBlocks() > 0);
    else
        QCOMPARE(sim.marker.erasedBlocks(), quint64(0));
}

void TestMarkerctl::restoreWritesABackupBack()
{
    SKIP_WITHOUT_PTY();
    Simulator sim(path("state.hex"));
    QVERIFY(!sim.start().isEmpty());
    // The EEPROM as shipped, which the restore must bring back.
    const SimMemory shipped = sim.stopAndLoad();
    QString pty = sim.start();
    const QString backups = path("backups");
    QVERIFY(QDir().mkpath(backups));
    // A setting changed, after a backup of the EEPROM as shipped.
    const QString settings = path("restore-settings.txt");
    // Brightness is changed to 80 through a settings file, as in settingsRoundTrip.
    QVERIFY(markerctl({"--port", pty, "settings", "get", "--out", settings}).code == 0);
    QList<QByteArray> lines = TestFiles::read(settings).split('\n');
    lines[ScreenBrightnessEntry] = "80";
    QVERIFY(TestFiles::write(settings, lines.join('\n')));
    const Run set = markerctl({"--port", pty, "--json", "settings", "set", settings, "--backup-dir", backups});
    QVERIFY2(set.code == 0, qPrintable(explain(set)));
    // The backup made by this set holds the EEPROM from before the change, which is the shipped
    // one.
    const QString backup = QJsonDocument::fromJson(set.out.toUtf8()).object().value("backup")["eeprom"].toString();
    QVERIFY(sim.stopAndLoad().eeprom() != shipped.eeprom());

    // A firmware file is no backup: refused once the marker is known, nothing written.
    pty = sim.start();
    // A firmware file given to restore is refused with code 4.
    const Run wrong = markerctl({"--port", pty, "restore", SampleHex, "--backup-dir", backups});
    QVERIFY2(wrong.code == 4 && wrong.err.contains("holds program memory data"), qPrintable(explain(wrong)));

    const Run restore = markerctl({"--port", pty, "--json", "restore", backup, "--backup-dir", backups});
    QVERIFY2(restore.code == 0, qPrintable(explain(restore)));
    // Restoring the backup brings the EEPROM back to its shipped bytes.
    QCOMPARE(sim.stopAndLoad().eeprom(), shipped.eeprom());
    // What the restore replaced was backed up too.
    const QString replaced = QJsonDocument::fromJson(restore.out.toUtf8()).object().value("backup")["eeprom"].toString();
    // The restore made a new backup of the EEPROM it replaced, distinct from the file it restored.
    QVERIFY(QFileInfo(replaced).isFile() && replaced != backup);
}

void TestMarkerctl::updateKeepingTheSettingsAsksNothing()
{
    const QString backups = path("kept-backups");
    QVERIFY(QDir().mkpath(backups));
    CtlRequest request = fullUpdate(backups);
    // With yes off, nobody to answer, and keepSettings on, the update must not ask its question at
    // all.
    request.yes = false;
    request.keepSettings = true;
    JobOnSimulator sim(request, ConsolePerson::Answers::Nobody);
    // The EEPROM before the run, to show that keeping the settings leaves it byte for byte.
    const QByteArray eeprom = sim.marker.memory().eeprom();

    const CommandResult result = sim.job->run();
    QVERIFY2(result.ok(), qPrintable(result.message + "\n" + sim.console));
    QVERIFY(result.message.contains("settings and boot screen kept"));
    // EEPROM unchanged and never written, while program blocks were written.
    QCOMPARE(sim.marker.memory().eeprom(), eeprom);
    QCOMPARE(sim.marker.eepromBytesWritten(), quint64(0));
    QVERIFY(sim.marker.writtenBlocks() > 0);
    // No backups are made, since nothing in the EEPROM is replaced.
    QVERIFY(QDir(backups).isEmpty());
}

// The marker goes silent after its reset: the device id of the reconnect never comes. The
// firmware is written and verified, but nothing the marker runs now was read.
void TestMarkerctl::reconnectWithoutAnAnswerIsNoSuccess()
{
    JobOnSimulator sim(fullUpdate(m_dir.path()));
    // The fault is set at the moment the job announces the reconnect, through the write hook.
    sim.onWrite = [&sim](const QString &text) {
        if (!text.contains("Reconnecting..."))
            return;
        SimFaults faults;
        // The stall is counted from the requests the marker has served so far, so it falls just
        // after the next request.
        faults.stallAfter = int(sim.marker.engine().stats().requests) + 1; // past the bootloader info
        faults.stallForGood = true; // not even a reset brings it back
        sim.marker.setFaults(faults);
    };
    const CommandResult result = sim.job->run();
    // The write and its verification succeeded, but the run does not end as Success.
    QCOMPARE(result.exit, CtlExit::NoAnswerAfterReset);
    QCOMPARE(result.message, QString("firmware written and verified; the marker did not answer after its "
                                     "reset: connect again to check"));
    // Only console text after the reconnect message is searched.
    const QString afterReset = sim.console.mid(sim.console.indexOf("Reconnecting..."));
    // No connect message may follow the reset.
    QVERIFY2(!afterReset.contains("sucessfully connected"), qPrintable(afterReset));
    const QJsonObject json = result.toJson("update");
    QCOMPARE(json["result"].toString(), QString("no-answer-after-reset"));
    // No firmware version is reported, since nothing was read from the marker after its reset.
    QVERIFY(!json.contains("firmwareVersion"));
    QVERIFY(QFileInfo(json["backup"]["eeprom"].toString()).isFile());
    // Program memory still matches the sample: the failure came after the write.
    QCOMPARE(differenceFromSample(sim.marker.memory()), QString());
}

// Runs the tests with a QCoreApplication and no GUI, as markerctl itself runs without a display.
QTEST_GUILESS_MAIN(TestMarkerctl)
#include "tst_markerctl.moc"
