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
};

namespace {

// The marker's board holding old firmware, a controller on it as markerctl or the window has.
struct Bench
{
    Bench()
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
    const QString tff = SampleFirmwareFiles::Tff;
    const QString hex = SampleFirmwareFiles::Hex;
    const QString missing = QStringLiteral("/nonexistent/firmware.tff");
    QTest::newRow("erase, program, verify a firmware file")
        << "epv" << tff << false << false << Result::Success << true;
    QTest::newRow("a HEX file written as it is")
        << "epv" << hex << true << false << Result::Success << true;
    QTest::newRow("silent marker") << "epv" << tff << false << true << Result::ConnectFailed << false;
    QTest::newRow("missing file, before the erase")
        << "epv" << missing << false << false << Result::FileUnreadable << false;
    QTest::newRow("nobody to name the firmware")
        << "p" << QString() << true << false << Result::UpdateFailed << false;
    QTest::newRow("verify against the old firmware")
        << "v" << hex << false << false << Result::VerifyFlashFailed << false;
}

void UnattendedSequenceTest::stepsEndAtTheFirstFailure()
{
    QFETCH(QString, which);
    QFETCH(QString, file);
    QFETCH(bool, nobodyAnswers);
    QFETCH(bool, silentMarker);
    QFETCH(Result, result);
    QFETCH(bool, holdsSample);
    Bench b;
    if (silentMarker) {
        SimFaults faults;
        faults.silentStx = 1 << 20;
        b.rig.marker.setFaults(faults);
    }
    // The firmware's question about its default settings is answered Yes.
    b.rig.person.answers.enqueue(PersonInterface::Yes);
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

QTEST_GUILESS_MAIN(UnattendedSequenceTest)
#include "tst_unattendedsequence.moc"
