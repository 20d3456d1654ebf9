#include "connectionworkflow.h"
#include "hexwriter.h"
#include "markercontroller.h"
#include "memorysnapshot.h"
#include "samplefirmware.h"
#include "simrig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The command line's unattended sequence on a controller alone, with no window around it.
class UnattendedSequenceTest : public QObject
{
    Q_OBJECT

private slots:
    void stepsEndAtTheFirstFailure_data();
    void stepsEndAtTheFirstFailure();
    void fileWithoutProgramDataStopsBeforeTheErase();
    void unknownDeviceFailsBeforeAnythingIsSent_data();
    void unknownDeviceFailsBeforeAnythingIsSent();
};

namespace {

// The marker's board holding old firmware, a controller on it as markerctl or the window has.
struct Bench
{
    explicit Bench(const SimDevice &device = SimDevice::markerBoard()) : rig(device)
    {
        rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        ConnectionWorkflow &connection = rig.controller.connection();
        connection.choosePort(QStringLiteral("sim0"));
        connection.options().bootloadBaudRate = 115200;
    }
    SimRig rig;
};

UnattendedSteps steps(const QString &which, const QString &file, bool nobodyAnswers)
{
    UnattendedSteps s;
    s.erase = which.contains(u'e');
    s.program = which.contains(u'p');
    s.verify = which.contains(u'v');
    s.fileName = file;
    s.nobodyAnswers = nobodyAnswers;
    return s;
}

} // namespace

void UnattendedSequenceTest::stepsEndAtTheFirstFailure_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("nobodyAnswers");
    QTest::addColumn<bool>("silentMarker");
    QTest::addColumn<Result>("result");
    QTest::addColumn<bool>("holdsSample");
    // The answer to the firmware's question about its default settings.
    QTest::addColumn<int>("answer");
    const QString tff = SampleFirmwareFiles::Tff;
    const QString hex = SampleFirmwareFiles::Hex;
    const QString missing = QStringLiteral("/nonexistent/firmware.tff");
    QTest::newRow("erase, program, verify a firmware file")
        << "epv" << tff << false << false << Result::Success << true << int(PersonInterface::Yes);
    QTest::newRow("a HEX file written as it is")
        << "epv" << hex << true << false << Result::Success << true << int(PersonInterface::Yes);
    QTest::newRow("silent marker") << "epv" << tff << false << true << Result::ConnectFailed << false << int(PersonInterface::Yes);
    QTest::newRow("missing file, before the erase")
        << "epv" << missing << false << false << Result::FileUnreadable << false << int(PersonInterface::Yes);
    QTest::newRow("nobody to name the firmware")
        << "p" << QString() << true << false << Result::UpdateFailed << false << int(PersonInterface::Yes);
    QTest::newRow("verify against the old firmware")
        << "v" << hex << false << false << Result::VerifyFlashFailed << false << int(PersonInterface::Yes);
    // A program step that wrote nothing has not done what was asked.
    QTest::newRow("default settings declined")
        << "p" << tff << false << false << Result::UpdateFailed << false << int(PersonInterface::No);
}

void UnattendedSequenceTest::stepsEndAtTheFirstFailure()
{
    QFETCH(QString, which);
    QFETCH(QString, file);
    QFETCH(bool, nobodyAnswers);
    QFETCH(bool, silentMarker);
    QFETCH(Result, result);
    QFETCH(bool, holdsSample);
    QFETCH(int, answer);
    Bench b;
    if (silentMarker) {
        SimFaults faults;
        faults.silentStx = 1 << 20;
        b.rig.marker.setFaults(faults);
    }
    b.rig.person.answers.enqueue(PersonInterface::Button(answer));
    const MemorySnapshot before(b.rig.marker);

    QCOMPARE(b.rig.controller.runUnattended(steps(which, file, nobodyAnswers)), result);
    QCOMPARE(SampleFirmwareFiles::differenceFromSample(b.rig.marker.memory()).isEmpty(), holdsSample);
    // A step that failed before anything was written left the marker as it was.
    if (result != Result::Success && !which.contains(u'v'))
        QVERIFY(MemorySnapshot(b.rig.marker) == before);
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

// A firmware that holds only settings must not pass for one: the erase step would leave the
// marker with nothing but the tool's own reset jump.
void UnattendedSequenceTest::fileWithoutProgramDataStopsBeforeTheErase()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings-only.hex"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(HexWriter::file({{0xF00000, QByteArray(64, '\x07')}}));
    out.close();
    Bench b;
    const MemorySnapshot before(b.rig.marker);

    QCOMPARE(b.rig.controller.runUnattended(steps(QStringLiteral("epv"), file, true)),
             Result::ImportFailed);
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    QVERIFY(b.rig.person.lastStatus().contains(QStringLiteral("holds no program data")));
}

void UnattendedSequenceTest::unknownDeviceFailsBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("file");
    QTest::newRow("verify") << "v" << SampleFirmwareFiles::Hex;
    QTest::newRow("verify without a file") << "v" << QString();
    QTest::newRow("erase") << "e" << QString();
    QTest::newRow("program") << "p" << SampleFirmwareFiles::Tff;
    QTest::newRow("all three") << "epv" << SampleFirmwareFiles::Tff;
}

// Without the device's memory layout nothing can be erased, written or compared: a verify
// that compared nothing must not pass.
void UnattendedSequenceTest::unknownDeviceFailsBeforeAnythingIsSent()
{
    QFETCH(QString, which);
    QFETCH(QString, file);
    SimDevice device = SimDevice::markerBoard();
    device.deviceId = 0x7FF; // in no row of devices.db
    Bench b(device);
    b.rig.person.answers.enqueue(PersonInterface::Yes);
    const MemorySnapshot before(b.rig.marker);

    QCOMPARE(b.rig.controller.runUnattended(steps(which, file, true)), Result::UnknownDevice);
    QVERIFY2(b.rig.person.lastStatus().contains(QStringLiteral("is not in devices.db")),
             qPrintable(b.rig.person.lastStatus()));
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    // The connect's identification, and nothing after it.
    for (const QByteArray &request : b.rig.requests())
        QVERIFY2(quint8(request.at(0)) == BootPacket::ReadBootloaderInfo || quint8(request.at(0)) == BootPacket::ReadFlash,
                 qPrintable(QString::number(quint8(request.at(0)))));
    QCOMPARE(b.rig.requests(BootPacket::ReadFlash).size(), 1);
}

QTEST_GUILESS_MAIN(UnattendedSequenceTest)
#include "tst_unattendedsequence.moc"
