#include "connectionworkflow.h"
#include "deviceactions.h"
#include "devicereader.h"
#include "devicewriter.h"
#include "markersession.h"
#include "simrig.h"

#include <QTest>

// The session as every front end uses it: connecting and identifying the marker, and one
// operation on the marker at a time.
class MarkerSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void connectIdentifiesTheBoard();
    void connectRetriesAfterASecondReset();
    void connectWithoutAnswerReleasesTheLine();
    void unknownDeviceIsReportedToTheCaller();
    void oneOperationAtATime();
    void operationStartedWhileBusyIsRefused();
    void workWaitsForTheRunningOperation();
    void progressTellsTheEraseFromTheWrite_data();
    void progressTellsTheEraseFromTheWrite();
};

namespace {

void useBuiltCatalog(SimRig &rig)
{
    rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
}

// The one connect procedure, at 19200 baud, on the simulator's port.
Result connectRig(SimRig &rig)
{
    ConnectionWorkflow &connection = rig.controller.connection();
    connection.options().bootloadBaudRate = 19200;
    connection.choosePort(QStringLiteral("sim0"));
    return connection.connect();
}

} // namespace

void MarkerSessionTest::connectIdentifiesTheBoard()
{
    SimRig rig;
    useBuiltCatalog(rig);
    QCOMPARE(connectRig(rig), Result::Success);
    const DeviceProfile &p = rig.session.profile();
    QCOMPARE(p.partName, QStringLiteral("TSY-MB64"));
    QCOMPARE(p.deviceId, 0x613u);
    QCOMPARE(MemoryRange({p.startBootloader, p.endBootloader}), SimDevice::markerBoard().bootloader);
    QCOMPARE(rig.session.bootInfo().minorVersion, quint8(5));
    // An eighth of a second of line time, in whole 256 bytes.
    QCOMPARE(rig.session.reader().maxPacketSize(), 2304);
    QVERIFY(rig.person.boxes.isEmpty());
    QVERIFY(rig.link.isOpen());
}

void MarkerSessionTest::connectRetriesAfterASecondReset()
{
    SimRig rig;
    useBuiltCatalog(rig);
    SimFaults faults;
    faults.silentStx = 3; // the first try's three STX go unanswered
    rig.marker.setFaults(faults);
    QCOMPARE(connectRig(rig), Result::Success);
    QCOMPARE(rig.session.profile().partName, QStringLiteral("TSY-MB64"));
    // Reset asserted twice: once for each try.
    QCOMPARE(rig.line->eventTimes(SimSerialLine::LineEvent::Rts, true).size(), 2);
}

void MarkerSessionTest::connectWithoutAnswerReleasesTheLine()
{
    SimRig rig;
    useBuiltCatalog(rig);
    SimFaults faults;
    faults.silentStx = 1000;
    rig.marker.setFaults(faults);
    QCOMPARE(connectRig(rig), Result::ConnectFailed);
    QVERIFY(!rig.link.isOpen());
    QVERIFY(rig.session.profile().partName.isEmpty());
    const QList<SimSerialLine::LineEvent> events = rig.line->events();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().kind, SimSerialLine::LineEvent::Close);
}

void MarkerSessionTest::unknownDeviceIsReportedToTheCaller()
{
    SimDevice stranger = SimDevice::markerBoard();
    stranger.deviceId = 0x7FF;
    SimRig rig(stranger);
    useBuiltCatalog(rig);
    QCOMPARE(connectRig(rig), Result::Success);
    // First the warning; the connect's version check of the unread settings follows it.
    QVERIFY(!rig.person.boxes.isEmpty());
    QCOMPARE(rig.person.boxes[0].kind, QStringLiteral("warning"));
    QCOMPARE(rig.person.boxes[0].title, QStringLiteral("Unrecognized Device"));
    QCOMPARE(rig.session.profile().deviceId, 0x7FFu);
}

void MarkerSessionTest::oneOperationAtATime()
{
    SimRig rig;
    rig.session.requestAbort(); // meant for an operation that has ended
    {
        const MarkerSession::BusyGuard first = rig.session.holdBusy();
        QVERIFY(first);
        QVERIFY(!rig.session.abortToken().requested());
        // A second operation, however it was started, does not run beside the first.
        QVERIFY(!rig.session.holdBusy());
        QCOMPARE(connectRig(rig), Result::SessionBusy);
        QVERIFY(!rig.session.disconnect());
        QVERIFY(rig.line->events().isEmpty());
        QCOMPARE(rig.person.busyChanges, QList<bool>{true});
    }
    QVERIFY(!rig.session.isBusy());
    QCOMPARE(rig.person.busyChanges, (QList<bool>{true, false}));
    QVERIFY(rig.session.holdBusy());
}

void MarkerSessionTest::operationStartedWhileBusyIsRefused()
{
    // A person clicking Erase while Read Device waits for the marker: the erase must not run
    // (its packets would take the read's replies), and the read must finish unharmed.
    SimRig rig(simRows().first(), {}, SimMarker::Contents::AsShipped);
    QVERIFY(rig.connected);
    DeviceActions &actions = rig.controller.deviceActions();
    QList<Result> nested;
    rig.link.setIdleHook([&] {
        if (nested.isEmpty())
            nested.append(actions.eraseDevice());
    });
    QCOMPARE(actions.readDevice(), Result::Success);
    QCOMPARE(nested, QList<Result>{Result::SessionBusy});
    QCOMPARE(rig.requests(BootPacket::EraseFlash).size(), 0);
    const DeviceProfile &p = rig.profile;
    for (quint32 a = p.startFlash; a < p.endFlash; a += 0x100)
        QCOMPARE(rig.session.deviceImage().programWord(p.wordIndex(a)), rig.simWord(a));
    QCOMPARE(rig.person.busyChanges, (QList<bool>{true, false}));
}

void MarkerSessionTest::workWaitsForTheRunningOperation()
{
    SimRig rig;
    QStringList order;
    rig.session.runWhenIdle([&] { order << QStringLiteral("at once"); });
    {
        const MarkerSession::BusyGuard busy = rig.session.holdBusy();
        rig.session.runWhenIdle([&] {
            // Runs with the session idle, so it may start an operation of its own.
            QVERIFY(!rig.session.isBusy());
            order << QStringLiteral("after");
        });
        order << QStringLiteral("during");
    }
    QCOMPARE(order, (QStringList{"at once", "during", "after"}));
}

void MarkerSessionTest::progressTellsTheEraseFromTheWrite_data()
{
    QTest::addColumn<QString>("activity");
    QTest::addColumn<QString>("erasing"); // given with the activity
    QTest::addColumn<QString>("erase");   // what the erase step is called
    QTest::newRow("a write") << "Writing program memory" << "" << "Erasing program memory";
    QTest::newRow("named") << "Repairing program memory" << "Erasing the blocks to repair"
                           << "Erasing the blocks to repair";
    QTest::newRow("an erase") << "Erasing program memory" << "" << "Erasing program memory";
}

// A program write erases its blocks first: that step is counted in erase blocks and told as an
// erase, the write after it in bytes under the activity's own name.
void MarkerSessionTest::progressTellsTheEraseFromTheWrite()
{
    QFETCH(QString, activity);
    QFETCH(QString, erasing);
    QFETCH(QString, erase);
    SimRig rig(simRows().first(), {}, SimMarker::Contents::AsShipped);
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image = MemoryImage::blankFor(&p);
    const quint32 end = p.startFlash + 4 * p.eraseBlockSize;
    for (quint32 a = p.startFlash; a < end; a = p.nextWordAddress(a))
        image.setProgramWord(p.wordIndex(a), SimRig::patternWord(p.wordIndex(a), p.blankValue));
    rig.session.setActivity(activity, erasing);
    QCOMPARE(rig.session.writer().writeFlash(image, p.startFlash, end), Result::Success);

    QList<ScriptedPerson::ProgressReport> erased, written;
    for (const ScriptedPerson::ProgressReport &r : std::as_const(rig.person.progressReports))
        (r.unit == ProgressUnit::Blocks ? erased : written).append(r);
    QVERIFY(!erased.isEmpty() && !written.isEmpty());
    for (const auto &r : std::as_const(erased)) {
        QCOMPARE(r.what, erase);
        QCOMPARE(r.total, qint64(4));
    }
    for (const auto &r : std::as_const(written)) {
        QCOMPARE(r.what, activity);
        QCOMPARE(r.total, qint64(p.byteCountForRange(p.startFlash, end)));
    }
    QCOMPARE(erased.last().done, erased.last().total);
    QCOMPARE(written.last().done, written.last().total);
}

QTEST_GUILESS_MAIN(MarkerSessionTest)
#include "tst_markersession.moc"
