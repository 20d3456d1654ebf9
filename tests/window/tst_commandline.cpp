/*
 * Tests the tool's command-line path: the exit code of each step outcome, and argument sequences
 * run against a simulated device inside an in-process window. It also covers the answers given
 * when nobody is there to reply, and the built executables run as separate processes. In-process
 * tests start a WindowRig and run parsed arguments through run. Afterwards they inspect the
 * simulated marker's memory and request counts, and the file dialogs recorded by the rig. Process
 * tests start programs from the build's binary directory and check only exit status, exit code and
 * output, or the memory state the simulator saves on exit.
 */
#include "answeringperson.h"
#include "commandline.h"
#include "commandlinerun.h"
#include "connectionworkflow.h"
#include "headlessenvironment.h"
#include "ptytests.h"
#include "samplefirmware.h"
#include "simstatefile.h"
#include "markercontroller.h"
#include "windowrig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The committed HEX image and the firmware file made from it; encodesTheSampleFirmware checks that
// the second is exactly what the tool makes of the first.
const QString SampleHex = SampleFirmwareFiles::Hex;
const QString SampleFirmware = SampleFirmwareFiles::Tff;

using SampleFirmwareFiles::differenceFromSample;

// Parses the arguments as the program would, runs the resulting sequence on the window and returns
// its exit code.
int run(MainWindow &window, const QStringList &arguments)
{
    return runCommandLineSequence(window, CommandLine::parse(arguments));
}

// Returns the path even when the file could not be opened, so a failed write shows up later as a
// missing file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void exitCodeOfEachOutcome_data();
    void exitCodeOfEachOutcome();
    void programsTheSampleFirmware_data();
    void programsTheSampleFirmware();
    void badFileStopsBeforeTheMarker_data();
    void badFileStopsBeforeTheMarker();
    void silentMarkerFailsTheConnect();
    void markerThatStopsAnsweringFailsTheStep_data();
    void markerThatStopsAnsweringFailsTheStep();
    void unattendedProgramNeedsAFile();
    void answersWithoutAPerson_data();
    void answersWithoutAPerson();
    void runsUnattendedThroughTheProgram();
    void encodesTheSampleFirmware();
    void answersHelpWithoutADisplay_data();
    void answersHelpWithoutADisplay();
};

void TestCommandLine::exitCodeOfEachOutcome_data()
{
    // Only Success maps to 0. The codes are not unique: ConnectFailed and VerifyReadFailed both
    // give -1, and UpdateFailed and BackupFailed both give -5. The CRC exchange and the time-out
    // give positive codes.
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("code");
    QTest::newRow("success") << Result::Success << 0;
    QTest::newRow("connect") << Result::ConnectFailed << -1;
    QTest::newRow("import: unreadable file") << Result::FileUnreadable << -2;
    QTest::newRow("import: unusable file") << Result::ImportFailed << -3;
    QTest::newRow("erase") << Result::EraseFailed << -4;
    QTest::newRow("program") << Result::UpdateFailed << -5;
    QTest::newRow("verify: CRC exchange") << Result::VerifyCrcExchangeFailed << 1;
    QTest::newRow("verify: read") << Result::VerifyReadFailed << -1;
    QTest::newRow("verify: program memory") << Result::VerifyFlashFailed << -10;
    QTest::newRow("verify: EEPROM") << Result::VerifyEepromDiffered << -11;
    QTest::newRow("verify: configuration") << Result::VerifyConfigDiffered << -12;
    // Never a step's outcome today; still a failure, never 0.
    QTest::newRow("read device") << Result::ReadFailed << -6;
    QTest::newRow("sync") << Result::SyncFailed << -7;
    QTest::newRow("busy") << Result::SessionBusy << -20;
    QTest::newRow("device not in devices.db") << Result::UnknownDevice << -13;
    QTest::newRow("program: no answer after the reset") << Result::NoAnswerAfterReset << -14;
    QTest::newRow("program: no backup, nothing written") << Result::BackupFailed << -5;
    QTest::newRow("link time-out") << Result::TimedOut << 8;
}

void TestCommandLine::exitCodeOfEachOutcome()
{
    QFETCH(Result, result);
    QFETCH(int, code);
    QCOMPARE(commandLineExitCode(result), code);
}

void TestCommandLine::programsTheSampleFirmware_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The same run in lower case with /q, in upper case, and unattended from the HEX file.
    QTest::newRow("firmware file") << QStringList{"/e", "/p", "/v", SampleFirmware, "/q"};
    QTest::newRow("upper case") << QStringList{"/E", "/P", "/V", SampleFirmware};
    // Unattended with a HEX file: the imported image is written without a firmware file.
    QTest::newRow("hex with --yes") << QStringList{"--yes", "/e", "/p", "/v", SampleHex};
}

void TestCommandLine::programsTheSampleFirmware()
{
    QFETCH(QStringList, arguments);
    WindowRig rig;
    MainWindow &window = rig.start();
    // Beyond exit code 0, the test expects the sample in memory, no file dialog, no bootloader
    // touches and a connection still open afterwards.
    QCOMPARE(run(window, arguments), 0);
    QCOMPARE(differenceFromSample(rig.marker.memory()), QString());
    QVERIFY(rig.person.fileDialogs.isEmpty());
    QCOMPARE(rig.marker.bootloaderTouches(), quint64(0));
    QVERIFY(window.controller().connection().state().connected);
}

void TestCommandLine::badFileStopsBeforeTheMarker_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // none: the file is missing
    QTest::addColumn<int>("code");
    // A null QByteArray means no file is written at all. Missing files give -2 (FileUnreadable)
    // and unusable content gives -3 (ImportFailed).
    QTest::newRow("missing firmware file") << "gone.tff" << QByteArray() << -2;
    QTest::newRow("missing hex file") << "gone.hex" << QByteArray() << -2;
    QTest::newRow("damaged firmware file") << "bad.tff" << QByteArray(":0123\n") << -3;
    QTest::newRow("hex with a bad checksum") << "bad.hex" << QByteArray(":0400000001020304FF\n:00000001FF\n")
                                             << -3;
}

void TestCommandLine::badFileStopsBeforeTheMarker()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QTemporaryDir dir;
    // isNull, not isEmpty, tells a row that wants a missing file from one that wants written
    // content.
    const QString path = content.isNull() ? dir.filePath(name) : writeFile(dir, name, content);
    WindowRig rig;
    MainWindow &window = rig.start();
    // An unchanged generation after the run is the test's evidence that the bad file stopped it
    // before the marker's memory was written.
    const quint64 generation = rig.marker.memory().generation();

    QCOMPARE(run(window, {"/e", "/p", "/v", path, "/q"}), code);
    QCOMPARE(rig.marker.memory().generation(), generation);
}

void TestCommandLine::silentMarkerFailsTheConnect()
{
    WindowRig rig;
    SimFaults silent;
    // A count of silent STX far beyond what a connect sends keeps the marker mute for the whole
    // attempt, so the run must end with -1.
    silent.silentStx = 1000000;
    rig.marker.setFaults(silent);
    MainWindow &window = rig.start();
    QCOMPARE(run(window, {"/e", "/p", "/v", SampleFirmware, "/q"}), -1);
}

void TestCommandLine::markerThatStopsAnsweringFailsTheStep_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    // Each single step is expected to fail with its own code; a verify that stops getting answers
    // gives -1.
    QTest::newRow("erase") << QStringList{"/e", SampleFirmware} << -4;
    QTest::newRow("program") << QStringList{"/p", SampleFirmware} << -5;
    QTest::newRow("verify") << QStringList{"/v", SampleFirmware} << -1;
}

void TestCommandLine::markerThatStopsAnsweringFailsTheStep()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    WindowRig rig;
    // A fixed rate: under Automatic the window's first connect also climbs, and would cost
    // more requests than the sequence's.
    QSettings().setValue("Comm/bootloadBaudAutomatic", false);
    MainWindow &window = rig.start();
    // The marker answers the sequence's connect, costing what the window's own connect cost,
    // and nothing after it.
    const int connectRequests = int(rig.marker.engine().stats().requests);
    SimFaults stall;
    stall.stallAfter = 2 * connectRequests;
    stall.stallForGood = true;
    rig.marker.setFaults(stall);
    const quint64 generation = rig.marker.memory().generation();

    QCOMPARE(run(window, arguments), code);
    // Only the verify row checks that memory is untouched; erase and program may write before the
    // stall.
    if (!arguments.contains("/e") && !arguments.contains("/p"))
        QCOMPARE(rig.marker.memory().generation(), generation);
}

void TestCommandLine::unattendedProgramNeedsAFile()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    // With a person the update asks for its file; nobody can answer it here.
    QCOMPARE(run(window, {"--yes", "/p"}), -5);
    QVERIFY(rig.person.fileDialogs.isEmpty());

    // A person who cancels the firmware file question has not programmed anything either.
    const QByteArray before = rig.marker.memory().eeprom();
    // Without --yes a firmware file is asked for. The rig's person cancels it, so the run fails
    // with -5 after exactly one dialog and the EEPROM is unchanged.
    QCOMPARE(run(window, {"/p", SampleHex}), -5);
    QCOMPARE(rig.person.fileDialogs.size(), 1);
    QCOMPARE(rig.marker.memory().eeprom(), before);
}

void TestCommandLine::answersWithoutAPerson_data()
{
    using P = PersonInterface;
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("answer");
    // A given default button is the answer. Without one, the rows expect Close for Close|Cancel,
    // Yes for Yes|No, and Cancel for Ok|Cancel|Save.
    QTest::newRow("default button") << int(P::Yes | P::No) << int(P::No) << int(P::No);
    QTest::newRow("exit guard") << int(P::Close | P::Cancel) << int(P::NoButton) << int(P::Close);
    QTest::newRow("disconnect question") << int(P::Yes | P::No) << int(P::NoButton) << int(P::Yes);
    QTest::newRow("other box without default") << int(P::Ok | P::Cancel | P::Save) << int(P::NoButton)
                                               << int(P::Cancel);
}

void TestCommandLine::answersWithoutAPerson()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, answer);
    QStringList written;
    // Every question is written as one "Title: Text" line through the callback, and a file
    // question gets an empty name.
    AnsweringPerson person([&](const QString &text) { written.append(text); });
    const PersonInterface::Message box{PersonInterface::Icon::Question, "Title", "Text", {},
                                       PersonInterface::Buttons(buttons),
                                       PersonInterface::Button(defaultButton)};
    QCOMPARE(int(person.ask(box)), answer);
    QCOMPARE(written, QStringList{"Title: Text"});
    QCOMPARE(person.openFileName("Open", {}, {}), QString());
}

void TestCommandLine::runsUnattendedThroughTheProgram()
{
    SKIP_WITHOUT_PTY();
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("marker-state.hex"));
    QProcess sim;
    // The simulator prints its pseudo-terminal's path as its first line and saves its memory to
    // the state file.
    sim.start(QStringLiteral(TESSARY_BIN_DIR "/marker-sim"), {"--pty", "--state", state});
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(10000));
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(!pty.isEmpty());

    QProcess tool;
    // The offscreen platform and private config and data directories keep the run away from any
    // display and from the user's own settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")));
    env.insert("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(TESSARY_BIN_DIR "/marker-tool"),
               {"--port", pty, "--yes", "/e", "/p", "/v", SampleFirmware, "/q"});
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    sim.closeWriteChannel(); // the simulator saves its state and ends
    QVERIFY(sim.waitForFinished(10000));
    // A fresh board memory is loaded from the saved state and must hold exactly the sample.
    SimMemory memory(SimDevice::markerBoard());
    QString error;
    QVERIFY2(loadSimState(memory, state, &error), qPrintable(error));
    QCOMPARE(differenceFromSample(memory), QString());
}

void TestCommandLine::encodesTheSampleFirmware()
{
    QTemporaryDir dir;
    // The encoder is expected to write its output under this name in the working directory.
    const QString output = dir.filePath(QStringLiteral("TessaryFirmware_v0.tff"));
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = QStringLiteral(TESSARY_BIN_DIR "/marker-tool");

    // A missing input must give a nonzero exit and leave no output file behind.
    tool.start(program, {"--encode-firmware", dir.filePath(QStringLiteral("missing.hex"))});
    QVERIFY(tool.waitForFinished(30000));
    QVERIFY(tool.exitCode() != 0);
    QVERIFY(!QFile::exists(output));

    // The committed firmware file is what the program makes of the committed HEX.
    tool.start(program, {"--encode-firmware", SampleHex});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    QFile made(output), committed(SampleFirmware);
    QVERIFY(made.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly));
    QVERIFY(made.readAll() == committed.readAll());
}

void TestCommandLine::answersHelpWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // empty: none at all, nor a display to find one
    QTest::addColumn<QString>("saying");

    const QString version = "marker-tool " MARKER_TOOL_VERSION " (Tessary USB Tool v0.3)\n";
    // Every row is added twice, once with no platform at all and once with offscreen.
    for (const QString platform : {"", "offscreen"}) {
        const QString suffix = platform.isEmpty() ? ", no platform" : ", " + platform;
        QTest::newRow(qPrintable("--help" + suffix)) << QStringList{"--help"} << platform << "/q ";
        QTest::newRow(qPrintable("/? beside a port" + suffix))
            << QStringList{"--port", "/dev/null", "/?"} << platform << "--encode-firmware";
        QTest::newRow(qPrintable("--version beside a step" + suffix))
            << QStringList{"/e", "--version"} << platform << version;
    }
}

// A window, a connect or a port opened would need a display, or never end.
void TestCommandLine::answersHelpWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, saying);

    const QProcessEnvironment environment = environmentWithoutDisplay(platform);
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(TESSARY_BIN_DIR "/marker-tool"), arguments);
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
    // A tool that does not exit within 30 seconds is killed, so a hang fails the test instead of
    // blocking it.
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        QFAIL("marker-tool did not exit");
    }
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(output.contains(saying), qPrintable(output));
    // Help and version go to standard output only; anything on standard error fails the row.
    QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardError()), QString());
}

// QTEST_MAIN creates the application and runs every private slot.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
