// The marker-sim program on a pseudo-terminal, reached through the real serial adapter.
#include "bootlink.h"
#include "bootpacket.h"
#include "crc16.h"
#include "markercontroller.h"
#include "markersession.h"
#include "scriptedperson.h"
#include "simmemory.h"
#include "simstatefile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString simProgram()
{
    return QStringLiteral(TESSARY_BIN_DIR "/marker-sim");
}

// Starts marker-sim with the options and returns the pty path it prints first.
QString startSim(QProcess &process, const QStringList &options)
{
    process.start(simProgram(), QStringList{QStringLiteral("--pty")} + options);
    if (!process.waitForStarted(5000))
        return {};
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000))
            return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace

class TestSimPty : public QObject
{
    Q_OBJECT

private slots:
    void endToEnd();
    void runsUntilTerminated();
    void lateReplyOption();
    void followsTheHostsRate();
    void helpExplainsEveryOption();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
};

void TestSimPty::endToEnd()
{
    QTemporaryDir dir;
    const QString statePath = dir.filePath(QStringLiteral("marker.hex"));
    QProcess sim;
    const QString path = startSim(sim, {QStringLiteral("--state"), statePath});
    QVERIFY2(path.startsWith(QLatin1Char('/')), qPrintable(path));

    ScriptedPerson person;
    MarkerController controller(person); // the real serial adapter
    MarkerSession &session = controller.session();
    BootLink &link = session.link();
    link.port()->setPortName(path);
    link.port()->setBaudRate(115200);
    QCOMPARE(link.open(), Result::Success);
    link.assertReset(); // no modem lines on a pty: refused with a warning, harmless
    link.assertBreak();
    link.releaseIntoBootloader();
    const BootInfo info = link.readBootInfo(2);
    QVERIFY(info.answered());
    QCOMPARE(info.majorVersion, quint8(1));
    QCOMPARE(info.minorVersion, quint8(5));
    QCOMPARE(int(info.familyId), int(DeviceFamily::Family16));
    QCOMPARE(info.startBootloader, SimDevice::markerBoard().bootloader.start);
    QCOMPARE(info.endBootloader, 0x10000u);

    const DeviceIdentity identity = link.readDeviceId(DeviceFamily::Family16);
    QCOMPARE(identity.deviceId, 0x613u);
    QCOMPARE(identity.revision, 2u);

    // Two erase blocks read back, and the bootloader's CRCs over the same blocks.
    QByteArray flash;
    for (quint32 address = 0; address < 0x800; address += 0x400) {
        QByteArray reply;
        QCOMPARE(
            link.transaction(BootPacket::readFlash(DeviceFamily::Family16, address, 0x400).frame(),
                             reply, 2, 1000),
            Result::Success);
        QCOMPARE(reply.size(), 0x400);
        flash += reply;
    }
    QCOMPARE(quint8(flash[0]), quint8(0x01)); // the reset vector into the bootloader
    QCOMPARE(quint8(flash[1]), quint8(0xEF));
    Crc16 crc;
    QByteArray expected;
    for (int block = 0; block < 2; ++block) {
        crc.update(flash.constData() + block * 0x400, 0x400);
        expected.append(char(crc.value() & 0xFF)).append(char(crc.value() >> 8));
    }
    QCOMPARE(link.writePacket(BootPacket::readFlashCrc(DeviceFamily::Family16, 0, 2).frame()),
             Result::Success);
    QByteArray crcs;
    QCOMPARE(link.readPacketRaw(crcs, 1000), Result::Success);
    QCOMPARE(crcs.toHex(), expected.toHex());

    QByteArray ack;
    QCOMPARE(link.transaction(BootPacket::writeEeprom(0xF00100, "TEST").frame(), ack, 2, 1000),
             Result::Success);

    // Closing the port puts the bootloader back into autobaud: a new connection syncs again.
    // The simulator can only notice a close while the pty stays closed, and it saves its state
    // (changed by the EEPROM write) when it does: wait for that file before reconnecting, so a
    // loaded machine cannot make the reopen outrun it.
    link.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(statePath), 10000);
    QCOMPARE(link.open(), Result::Success);
    QVERIFY(link.readBootInfo(10).answered());
    link.close();

    // Closing its standard input ends the program; the memory it saved holds the write.
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    const QString summary = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(summary.contains("0 writes into the bootloader's region"), qPrintable(summary));
    // One "name: value" line per counter, for scripts.
    QMap<QString, QString> counters;
    static const QRegularExpression counterLine(QStringLiteral("^([a-z-]+): (\\d+)$"),
                                                QRegularExpression::MultilineOption);
    for (auto it = counterLine.globalMatch(summary); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        counters.insert(m.captured(1), m.captured(2));
    }
    QCOMPARE(counters.value("written-eeprom-bytes"), QStringLiteral("4"));
    QCOMPARE(counters.value("erased-erase-blocks"), QStringLiteral("0"));
    QCOMPARE(counters.value("written-write-blocks"), QStringLiteral("0"));
    QCOMPARE(counters.value("bootloader-writes"), QStringLiteral("0"));
    QCOMPARE(counters.value("bootloader-touches"), QStringLiteral("0"));

    SimMemory saved(SimDevice::markerBoard());
    QString error;
    QVERIFY2(loadSimState(saved, statePath, &error), qPrintable(error));
    QCOMPARE(saved.eeprom().mid(0x100, 4), QByteArray("TEST"));
    QCOMPARE(saved.eeprom().mid(220, 3), QByteArray::fromHex("010003"));

    // The next run starts from the saved memory.
    QProcess again;
    const QString againPath = startSim(again, {QStringLiteral("--state"), statePath});
    QVERIFY(!againPath.isEmpty());
    link.port()->setPortName(againPath);
    QCOMPARE(link.open(), Result::Success);
    QVERIFY(link.readBootInfo(2).answered());
    QByteArray eeprom;
    QCOMPARE(link.transaction(BootPacket::readEeprom(0xF00100, 4).frame(), eeprom, 2, 1000),
             Result::Success);
    QCOMPARE(eeprom, QByteArray("TEST"));
    link.close();
    again.closeWriteChannel();
    QVERIFY(again.waitForFinished(5000));
}

void TestSimPty::runsUntilTerminated()
{
    // Started from a script with standard input from /dev/null, it keeps serving until killed,
    // and a kill still leaves the state file behind.
    QTemporaryDir dir;
    const QString statePath = dir.filePath(QStringLiteral("marker.hex"));
    QProcess sim;
    sim.setStandardInputFile(QProcess::nullDevice());
    QVERIFY(!startSim(sim, {QStringLiteral("--state"), statePath}).isEmpty());
    QVERIFY(!sim.waitForFinished(300));
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    SimMemory saved(SimDevice::markerBoard());
    QString error;
    QVERIFY2(loadSimState(saved, statePath, &error), qPrintable(error));
    QCOMPARE(saved.eeprom().mid(220, 3), QByteArray::fromHex("010003"));
}

void TestSimPty::lateReplyOption()
{
    // Request 1 is the bootloader info; the reply to request 2 comes 400 ms late.
    QProcess sim;
    const QString path = startSim(sim, {QStringLiteral("--late-request"), QStringLiteral("2"),
                                        QStringLiteral("--late-ms"), QStringLiteral("400")});
    QVERIFY(!path.isEmpty());
    ScriptedPerson person;
    MarkerController controller(person);
    BootLink &link = controller.session().link();
    link.port()->setPortName(path);
    link.port()->setBaudRate(115200);
    QCOMPARE(link.open(), Result::Success);
    QVERIFY(link.readBootInfo(2).answered());

    const QByteArray frame = BootPacket::readEeprom(0xF00000 + 220, 3).frame();
    QCOMPARE(link.writePacket(frame), Result::Success);
    QByteArray reply;
    QCOMPARE(link.readPacket(reply, 100), Result::TimedOut);
    QCOMPARE(link.readPacket(reply, 2000), Result::Success);
    QCOMPARE(reply, QByteArray::fromHex("010003"));
    link.close();
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
}

// With --max-baud the pty carries bytes at the rate the tool set on its end, read through the
// master (also a rate without a B constant, 250000), and garbles them above the limit.
void TestSimPty::followsTheHostsRate()
{
    QProcess sim;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tessary.sim.debug=true"));
    sim.setProcessEnvironment(environment);
    const QString path = startSim(sim, {QStringLiteral("--max-baud"), QStringLiteral("230400")});
    QVERIFY2(path.startsWith(QLatin1Char('/')), qPrintable(path));
    QString simLog;
    const auto simSays = [&](const QString &text) {
        simLog += QString::fromLocal8Bit(sim.readAllStandardError());
        return simLog.contains(text);
    };

    ScriptedPerson person;
    MarkerController controller(person);
    BootLink &link = controller.session().link();
    link.port()->setPortName(path);
    link.port()->setBaudRate(250000);
    QCOMPARE(link.open(), Result::Success);
    QVERIFY(!link.readBootInfo(2).answered());
    QTRY_VERIFY_WITH_TIMEOUT(simSays(QStringLiteral("locked to garbage")), 10000);

    // Closing the port is the reset a pty has: at the limit the bootloader answers again.
    link.close();
    QTRY_VERIFY_WITH_TIMEOUT(simSays(QStringLiteral("slave closed")), 10000);
    link.port()->setBaudRate(230400);
    QCOMPARE(link.open(), Result::Success);
    QVERIFY(link.readBootInfo(2).answered());

    // 8 KiB cannot come back faster than the line moves them at 230400 baud.
    QElapsedTimer timer;
    timer.start();
    QByteArray reply;
    QCOMPARE(link.transaction(BootPacket::readFlash(DeviceFamily::Family16, 0, 0x2000).frame(),
                              reply, 0, 3000),
             Result::Success);
    QCOMPARE(reply.size(), 0x2000);
    QVERIFY2(timer.elapsed() >= 0x2000 * 10 * 1000 / 230400, qPrintable(QString::number(timer.elapsed())));
    link.close();
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
}

void TestSimPty::helpExplainsEveryOption()
{
    QProcess sim;
    sim.start(simProgram(), {QStringLiteral("--help")});
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const QStringList options{"--pty", "--baud", "--state", "--device-id", "--family", "--report-device-id",
                              "--erased", "--seed", "--corrupt-rate", "--drop-rate", "--insert-rate",
                              "--host-corrupt-rate", "--host-drop-rate", "--host-insert-rate",
                              "--zero-insert-rate", "--zero-drop-rate", "--stray-rate", "--late-rate",
                              "--late-request", "--late-ms", "--silent-stx", "--stall-after", "--stall-for-good",
                              "--mute-request", "--off-grid-crc", "--max-baud", "--flash-timing"};
    for (const QString &option : options)
        QVERIFY2(help.contains(option + QLatin1Char(' ')), qPrintable(option));
}

void TestSimPty::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no mode") << QStringList{} << QStringLiteral("give --pty");
    QTest::newRow("rate above 1") << QStringList{"--pty", "--corrupt-rate", "1.5"} << QStringLiteral("--corrupt-rate");
    QTest::newRow("late request number 0") << QStringList{"--pty", "--late-request", "0"}
                                           << QStringLiteral("--late-request");
    QTest::newRow("baud not a number") << QStringList{"--pty", "--baud", "fast"} << QStringLiteral("--baud");
    QTest::newRow("a fixed rate and the host's") << QStringList{"--pty", "--baud", "19200", "--max-baud", "19200"}
                                                 << QStringLiteral("exclude each other");
    QTest::newRow("unknown off-grid mode") << QStringList{"--pty", "--off-grid-crc", "sometimes"}
                                           << QStringLiteral("--off-grid-crc");
    QTest::newRow("unknown device") << QStringList{"--pty", "--device-id", "999"} << QStringLiteral("no device with id 999");
}

void TestSimPty::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess sim;
    sim.start(simProgram(), arguments);
    QVERIFY(sim.waitForFinished(5000));
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no pty path for a caller to wait on
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_simpty.moc"
