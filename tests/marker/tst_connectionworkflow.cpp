#include "connectionworkflow.h"
#include "deviceverifier.h"
#include "firmwareentry.h"
#include "devicewriter.h"
#include "markersettingsmodel.h"
#include "settingstable.h"
#include "simrig.h"
#include "windowactions.h"

#include <QTemporaryDir>
#include <QTest>

// Connect, sync, disconnect and the exit guard against the simulated marker, as the window and
// markerctl run them.
class ConnectionWorkflowTest : public QObject
{
    Q_OBJECT

private slots:
    void connectsAtTheFirstTry();
    void connectsAfterTheSecondReset();
    void lostBootInfoReplyIsRecoveredThroughAReopenedPort();
    void silentMarkerEndsDisconnected();
    void garbageOnTheLineEndsDisconnected();
    void portThatCannotOpen_data();
    void portThatCannotOpen();
    void versionCheck_data();
    void versionCheck();
    void erasedEepromKeepsTheConnection();
    void unknownDeviceKeepsTheConnectionWithoutMemoryActions();
    void missingDatabaseKeepsTheConnectionWithoutMemoryActions();
    void failedSettingsReadDisconnects();
    void reconnectWithoutTheDeviceIdReadsNoVersion();
    void blankEntryMeansNoCompleteFirmware();
    void syncWritesTheSettingsArea();
    void failedSyncDisconnects();
    void cablePulledDuringSyncEndsItAtOnce();
    void disconnectAsksWhenUnsynced_data();
    void disconnectAsksWhenUnsynced();
    void exitGuard();
    void reconnectWhileConnectedMarksUnsynced();
    void editsWhileDisconnectedDoNotEnableSync();
    void automaticPortSelection();
    void portChangeDisconnects();
    void actionRules();
};

namespace {

// A simulated marker with the controller's connection workflow on it, and the window's action
// state drawn from it as the window draws it.
struct Bench
{
    explicit Bench(const SimDevice &device = SimDevice::markerBoard(),
                   SimMarker::Contents contents = SimMarker::Contents::AsShipped)
        : rig(device, contents), settings(rig.controller.settings()), workflow(rig.controller.connection())
    {
        rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        workflow.setPortLister([] {
            return QList<PortEntry>{{QStringLiteral("sim0"), QStringLiteral("USB Serial Port (sim0)")}};
        });
        workflow.setStateChangedHandler([this] { actions.noteStateChanged(workflow.state()); });
        QObject::connect(&settings, &MarkerSettingsModel::edited, &settings,
                         [this] { actions.noteEdited(workflow.state()); });
    }

    void setEeprom(int offset, quint8 value) { rig.marker.memory().eeprom()[offset] = char(value); }
    quint8 simEeprom(int offset) const { return quint8(rig.marker.memory().eeprom().at(offset)); }
    QStringList boxTitles() const
    {
        QStringList titles;
        for (const ScriptedPerson::Box &b : rig.person.boxes)
            titles.append(b.title);
        return titles;
    }
    void silence()
    {
        SimFaults faults;
        faults.silentStx = 1 << 20;
        rig.marker.setFaults(faults);
    }

    SimRig rig;
    MarkerSettingsModel &settings;
    ConnectionWorkflow &workflow;
    WindowActions actions;
};

int rowOf(const char *control)
{
    return MarkerSettingsTable::indexOfControl(QLatin1String(control));
}

} // namespace

void ConnectionWorkflowTest::connectsAtTheFirstTry()
{
    Bench b;
    b.setEeprom(6, 180); // Config 1 dwell 18.0 ms
    QCOMPARE(b.workflow.connect(), Result::Success);
    const ConnectionState &s = b.workflow.state();
    QVERIFY(s.connected && s.connectHeld() && s.phase == LinkPhase::InBootloader && s.profileKnown);
    QVERIFY(s.settingsSynced);
    // The board reports no id in its bootloader info: it is read, with the revision.
    QCOMPARE(s.deviceDescription, QStringLiteral("TSY-MB64 Revision 2"));
    QVERIFY(b.rig.person.boxes.isEmpty());
    QVERIFY(!b.rig.person.statuses.contains(QStringLiteral("Resetting device...")));
    QCOMPARE(b.rig.person.statuses.first(), QStringLiteral("BREAK asserted. Power cycle/reset device to force bootloader entry."));
    QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Waiting for reset... ")));
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Tessary has sucessfully connected, Version103"));
    // The marker's settings are on the pages; the dwell lock copied Config 3's dwell last.
    QCOMPARE(b.settings.value(QStringLiteral("fModeComboBox_3")), 2);
    QCOMPARE(b.settings.dwellLock(), 1);
    QCOMPARE(b.rig.session.reader().maxPacketSize(), 2304);
    // Busy from the first step to the settings shown, once.
    QCOMPARE(b.rig.person.busyChanges, (QList<bool>{true, false}));
}

void ConnectionWorkflowTest::connectsAfterTheSecondReset()
{
    Bench b;
    SimFaults faults;
    faults.silentStx = 3; // the first try's STX go unanswered
    b.rig.marker.setFaults(faults);
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Resetting device...")));
    QVERIFY(b.rig.person.boxes.isEmpty());
    QVERIFY(b.workflow.state().connected);
}

void ConnectionWorkflowTest::lostBootInfoReplyIsRecoveredThroughAReopenedPort()
{
    // The bootloader takes the first request but its answer never comes: it is locked and waits
    // for packets, so only a reset brings back its autobaud. The second try closes the port and
    // opens it again before its reset, which is what resets a marker on a line without modem
    // lines (a pseudo-terminal).
    Bench b;
    SimFaults faults;
    faults.muteRequests = {1};
    b.rig.marker.setFaults(faults);
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.workflow.state().connected);

    using Event = SimSerialLine::LineEvent;
    const QList<Event> events = b.rig.line->events();
    QList<qint64> stx;
    qint64 closed = -1;
    qint64 reopened = -1;
    for (const Event &e : events) {
        if (e.kind == Event::Write && e.data == QByteArray(1, BootControl::STX))
            stx << e.ns;
        if (e.kind == Event::Close && stx.size() == 1)
            closed = e.ns;
        if (e.kind == Event::Open && closed >= 0 && reopened < 0)
            reopened = e.ns;
    }
    // One try answered by the autobaud, then the port closed and opened before the next STX.
    QVERIFY(stx.size() >= 2);
    QVERIFY(closed > stx.first());
    QVERIFY(reopened - closed >= qint64(BootLink::PortClosedMs) * 1000000);
    QVERIFY(stx.at(1) > reopened);
}

void ConnectionWorkflowTest::silentMarkerEndsDisconnected()
{
    Bench b;
    b.silence();
    QCOMPARE(b.workflow.connect(), Result::ConnectFailed);
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Tessary could not Connect")});
    QCOMPARE(b.rig.person.boxes.first().text, QStringLiteral("PC could not connect to Tessary."));
    // The port it tried is named with it.
    QCOMPARE(b.rig.person.boxes.first().informativeText,
             QStringLiteral("No answer from the marker on port sim0."));
    QCOMPARE(b.rig.person.lastStatus(),
             QStringLiteral("Com Error 2, Check battery and USB Cable Connection then press Connect"));
    const ConnectionState &s = b.workflow.state();
    QVERIFY(!s.connected && !s.connectHeld() && s.phase != LinkPhase::InBootloader);
    QVERIFY(!b.rig.link.isOpen());
    const ActionStates a = b.actions.states(s, b.rig.session.isBusy(), false);
    QVERIFY(a.connect && !a.disconnect && !a.memoryActions);
    QCOMPARE(b.rig.controller.runUnattended({}), Result::ConnectFailed);
}

void ConnectionWorkflowTest::garbageOnTheLineEndsDisconnected()
{
    Bench b;
    SimFaults faults;
    faults.seed = 7;
    faults.corruptRate = 0.5;
    faults.insertRate = 0.3;
    b.rig.marker.setFaults(faults);
    QCOMPARE(b.workflow.connect(), Result::ConnectFailed);
    QVERIFY(!b.workflow.state().connected);
    QVERIFY(!b.rig.link.isOpen());
    QVERIFY(b.boxTitles().contains(QStringLiteral("Tessary could not Connect")));
}

void ConnectionWorkflowTest::portThatCannotOpen_data()
{
    QTest::addColumn<SerialLine::OpenFailure>("why");
    QTest::addColumn<QString>("fix"); // in the box's informative text
    QTest::newRow("refused otherwise") << SerialLine::OpenFailure::Other << "Port sim0 could not be opened.";
    QTest::newRow("no such port") << SerialLine::OpenFailure::NotFound << "There is no port sim0";
    QTest::newRow("access denied") << SerialLine::OpenFailure::AccessDenied << "dialout";
    QTest::newRow("held by another program")
        << SerialLine::OpenFailure::InUse << "Another program has sim0 open";
}

void ConnectionWorkflowTest::portThatCannotOpen()
{
    QFETCH(SerialLine::OpenFailure, why);
    QFETCH(QString, fix);
    Bench b;
    b.rig.line->setOpenFails(true, why);
    QCOMPARE(b.workflow.connect(), Result::ConnectFailed);
    QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Could not open sim0.")));
    QCOMPARE(b.rig.person.lastStatus(),
             QStringLiteral("Com Error 1, Check battery and USB Cable Connection then click Connect"));
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Could not Connect to Tessary")});
    const ScriptedPerson::Box &box = b.rig.person.boxes.first();
    QCOMPARE(box.text, QStringLiteral("Check battery and USB Cable Connection then click connect"));
    QVERIFY2(box.informativeText.contains(fix), qPrintable(box.informativeText));
    QCOMPARE(box.informativeText.contains(QStringLiteral("dialout")),
             why == SerialLine::OpenFailure::AccessDenied);
    QVERIFY2(box.informativeText.contains(QStringLiteral("sim0")), qPrintable(box.informativeText));
    QVERIFY(!b.workflow.state().connectHeld());
}

void ConnectionWorkflowTest::versionCheck_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("warns");
    QTest::newRow("1.0.0") << 1 << 0 << 0 << "Version100" << false;
    QTest::newRow("1.9.9") << 1 << 9 << 9 << "Version199" << false;
    QTest::newRow("2.0.0") << 2 << 0 << 0 << "Version200" << true;
    QTest::newRow("0.9.9") << 0 << 9 << 9 << "Version099" << false;
    QTest::newRow("10.0.0") << 10 << 0 << 0 << "Version1000" << true;
    QTest::newRow("erased") << 255 << 255 << 255 << "VersionXXX" << true;
}

void ConnectionWorkflowTest::versionCheck()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(QString, ending);
    QFETCH(bool, warns);
    Bench b;
    b.setEeprom(220, quint8(major));
    b.setEeprom(221, quint8(minor));
    b.setEeprom(222, quint8(patch));
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Tessary has sucessfully connected, ") + ending);
    QCOMPARE(b.boxTitles().contains(QStringLiteral("Tessary Software Outdated")), warns);
    if (warns)
        QVERIFY(b.rig.person.boxes.last().text.startsWith(
            QStringLiteral("Your Tessary software is old/outdated.\nPlease go to ")));
    QVERIFY(b.workflow.state().connected);
}

void ConnectionWorkflowTest::erasedEepromKeepsTheConnection()
{
    Bench b;
    b.rig.marker.memory().eeprom().fill(char(0xFF));
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.workflow.state().connected);
    QVERIFY(b.rig.person.lastStatus().endsWith(QStringLiteral("VersionXXX")));
    QCOMPARE(b.settings.value(QStringLiteral("timerAlarmComboBox")), -1);
    QCOMPARE(b.settings.value(QStringLiteral("dwellSpinBox")), 250); // shown at its maximum
}

void ConnectionWorkflowTest::unknownDeviceKeepsTheConnectionWithoutMemoryActions()
{
    SimDevice device = SimDevice::markerBoard();
    device.deviceId = 0x7FF;
    Bench b(device);
    QCOMPARE(b.workflow.connect(), Result::Success);
    // The warning, and a status that names the cause: no version of unread memory.
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Unrecognized Device")});
    QVERIFY2(b.rig.person.lastStatus().startsWith(
                 QStringLiteral("Device id 2047 (Family16) is not in devices.db")),
             qPrintable(b.rig.person.lastStatus()));
    const ConnectionState &s = b.workflow.state();
    QVERIFY(s.connected && !s.profileKnown);
    QCOMPARE(s.deviceDescription, QStringLiteral("Device 2047 Revision 2"));
    const ActionStates a = b.actions.states(s, false, false);
    QVERIFY(a.disconnect && !a.memoryActions);
    // Nothing was read, so nothing may be written back as the marker's settings.
    b.settings.setValue(rowOf("pullDebSpinBox"), 9);
    QVERIFY(!b.actions.syncEnabled());
    QCOMPARE(b.workflow.sync(), Result::SyncFailed);
}

void ConnectionWorkflowTest::missingDatabaseKeepsTheConnectionWithoutMemoryActions()
{
    Bench b;
    QTemporaryDir empty;
    b.rig.session.setCatalogFolders({empty.path()});
    const QString before = QDir::currentPath();
    QDir::setCurrent(empty.path());
    const Result result = b.workflow.connect();
    QDir::setCurrent(before);
    QCOMPARE(result, Result::Success);
    // The missing file is named as the cause; nothing read from the device is shown or
    // judged (its blank version bytes once warned of outdated firmware).
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Error")});
    QVERIFY2(b.rig.person.lastStatus().startsWith(QStringLiteral("devices.db was not found")),
             qPrintable(b.rig.person.lastStatus()));
    QVERIFY(b.rig.person.statuses.filter(QStringLiteral("Version")).isEmpty());
    QVERIFY(!b.workflow.state().profileKnown);
    QVERIFY(!b.actions.states(b.workflow.state(), false, false).memoryActions);
}

void ConnectionWorkflowTest::failedSettingsReadDisconnects()
{
    Bench b;
    SimFaults faults;
    // Bootloader info and the device id are answered; the bootloader hangs at the settings, and
    // no reset brings it back.
    faults.stallAfter = 2;
    faults.stallForGood = true;
    b.rig.marker.setFaults(faults);
    QCOMPARE(b.workflow.connect(), Result::ConnectFailed);
    QVERIFY(!b.workflow.state().connected);
    QVERIFY(!b.rig.link.isOpen());
    QVERIFY(b.boxTitles().contains(QStringLiteral("Tessary could not Connect")));
}

// A marker that stalls after its bootloader info, at the device id: that is no unknown device
// but no answer, and the version of an earlier connect is not this one's.
void ConnectionWorkflowTest::reconnectWithoutTheDeviceIdReadsNoVersion()
{
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.rig.person.boxes.clear();
    b.rig.person.statuses.clear();
    SimFaults faults;
    faults.stallAfter = int(b.rig.marker.engine().stats().requests) + 1;
    faults.stallForGood = true; // not even a reset brings it back
    b.rig.marker.setFaults(faults);

    QCOMPARE(b.workflow.connect(), Result::ConnectFailed);
    QVERIFY(!b.workflow.state().connected);
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Tessary could not Connect")});
    for (const QString &status : b.rig.person.statuses)
        QVERIFY2(!status.contains(QStringLiteral("Version")), qPrintable(status));
}

// Program memory without the firmware's entry (an erase, an update that stopped) is no
// complete firmware: connect says so, and the EEPROM's version is neither shown nor checked.
void ConnectionWorkflowTest::blankEntryMeansNoCompleteFirmware()
{
    Bench b;
    b.setEeprom(220, 2); // a version that would warn as outdated
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.workflow.state().firmwareComplete);
    const MemoryRange entry = FirmwareEntry::writeBlock(b.rig.profile);
    QVERIFY(!entry.isEmpty());
    SimMemory &memory = b.rig.marker.memory();
    for (quint32 a = entry.start; a < entry.end; a += 2)
        memory.setProgramWord(quint32(memory.programIndex(a)), 0xFFFF);
    b.rig.person.boxes.clear();
    b.rig.person.statuses.clear();

    QCOMPARE(b.workflow.connect(), Result::Success);
    const ConnectionState &s = b.workflow.state();
    QVERIFY(s.connected && !s.firmwareComplete);
    QCOMPARE(b.rig.person.lastStatus(),
             QStringLiteral("The marker holds no complete firmware. Run Update Software."));
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("No Complete Firmware")});
    for (const QString &status : b.rig.person.statuses)
        QVERIFY2(!status.contains(QStringLiteral("Version")), qPrintable(status));
}

void ConnectionWorkflowTest::syncWritesTheSettingsArea()
{
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.setEeprom(511, 0x5A); // past the settings area: a sync leaves it alone
    const QByteArray bootScreen = b.rig.marker.memory().eeprom().mid(512);
    b.settings.setValue(rowOf("pullDebSpinBox_2"), 17);
    b.settings.setValue(rowOf("brightnessSpinBox"), 80);
    QVERIFY(!b.workflow.state().settingsSynced);
    QVERIFY(b.actions.syncEnabled());
    QCOMPARE(b.workflow.sync(), Result::Success);
    QCOMPARE(b.simEeprom(23), quint8(17));
    QCOMPARE(b.simEeprom(53), quint8(80));
    QCOMPARE(b.simEeprom(220), quint8(1)); // carried through unchanged
    QCOMPARE(b.simEeprom(511), quint8(0x5A));
    QCOMPARE(b.rig.marker.memory().eeprom().mid(512), bootScreen);
    QVERIFY(b.workflow.state().settingsSynced);
    QVERIFY(!b.actions.syncEnabled());
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Done - Settings Written Successfuly"));
    QCOMPARE(b.boxTitles().last(), QStringLiteral("Sync Sucessful"));
    // Written requests cover offsets 0-510 only.
    quint32 highest = 0;
    for (const QByteArray &p : b.rig.requests(BootPacket::WriteEeprom))
        highest = std::max(highest, SimRig::addressOf(p) + SimRig::count16Of(p));
    QCOMPARE(highest, b.rig.profile.startEeprom + 511);
}

void ConnectionWorkflowTest::failedSyncDisconnects()
{
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.settings.setValue(rowOf("bipSpinBox"), 12);
    SimFaults faults; // from now on the bootloader answers nothing, not even after a reset
    faults.stallAfter = 0;
    faults.stallForGood = true;
    b.rig.marker.setFaults(faults);
    QCOMPARE(b.workflow.sync(), Result::SyncFailed);
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("An error occured, please reconnect board and retry"));
    QVERIFY(b.boxTitles().contains(QStringLiteral("Sync Error")));
    QVERIFY(!b.workflow.state().connected);
    QVERIFY(!b.workflow.state().settingsSynced);
    const int boxes = b.rig.person.boxes.size();
    QVERIFY(b.workflow.confirmExit()); // not connected: no question
    QCOMPARE(b.rig.person.boxes.size(), boxes);
}

// The adapter pulled out while the settings are written: the port is gone, so no retry or
// read-back can help, and the person hears of it at once (it once took every retry's
// time-out, 25-30 s on a real port).
void ConnectionWorkflowTest::cablePulledDuringSyncEndsItAtOnce()
{
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.settings.setValue(rowOf("bipSpinBox"), 12);
    b.rig.line->pullCableAfterWrites(1);
    const qint64 startNs = b.rig.line->nowNs();
    QCOMPARE(b.workflow.sync(), Result::SyncFailed);
    const qint64 tookMs = (b.rig.line->nowNs() - startNs) / 1'000'000;
    QVERIFY2(tookMs < 300, qPrintable(QString::number(tookMs)));
    QVERIFY(b.boxTitles().contains(QStringLiteral("Sync Error")));
    QVERIFY(!b.workflow.state().connected);
    QVERIFY(!b.workflow.state().settingsSynced);
}

void ConnectionWorkflowTest::disconnectAsksWhenUnsynced_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("disconnected");
    QTest::newRow("synced") << false << int(PersonInterface::NoButton) << true;
    QTest::newRow("unsynced, No") << true << int(PersonInterface::No) << false;
    QTest::newRow("unsynced, Yes") << true << int(PersonInterface::Yes) << true;
}

void ConnectionWorkflowTest::disconnectAsksWhenUnsynced()
{
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, disconnected);
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    if (edited)
        b.settings.setValue(rowOf("ambSpinBox"), 3);
    b.rig.person.answers.enqueue(PersonInterface::Button(answer));
    QCOMPARE(b.workflow.disconnect(), disconnected);
    QCOMPARE(b.boxTitles().contains(QStringLiteral("Disconnect without Sync?")), edited);
    QCOMPARE(b.workflow.state().connected, !disconnected);
    QCOMPARE(b.rig.link.isOpen(), !disconnected);
    if (disconnected) {
        QCOMPARE(b.boxTitles().last(), QStringLiteral("Disconnected"));
        QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Disconnected"));
        // Disconnecting does not sync anything.
        QCOMPARE(b.workflow.state().settingsSynced, !edited);
    }
}

void ConnectionWorkflowTest::exitGuard()
{
    Bench b;
    b.settings.setValue(rowOf("ambSpinBox"), 3); // while disconnected: not an unsynced edit
    QVERIFY(b.workflow.confirmExit());
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.workflow.confirmExit()); // connected and synced
    QVERIFY(b.rig.person.boxes.isEmpty());
    b.settings.setValue(rowOf("ambSpinBox"), 4);
    b.rig.person.answers.enqueue(PersonInterface::Cancel);
    QVERIFY(!b.workflow.confirmExit());
    b.rig.person.answers.enqueue(PersonInterface::Close);
    QVERIFY(b.workflow.confirmExit());
    QCOMPARE(b.boxTitles(), QStringList(2, QStringLiteral("Exit without sync?")));
}

void ConnectionWorkflowTest::reconnectWhileConnectedMarksUnsynced()
{
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.workflow.state().settingsSynced);
    b.setEeprom(8, 9); // the marker's Config 1 release de-bounce changed meanwhile
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(!b.workflow.state().settingsSynced);
    QCOMPARE(b.settings.value(QStringLiteral("relDebSpinBox")), 9);
}

void ConnectionWorkflowTest::editsWhileDisconnectedDoNotEnableSync()
{
    Bench b;
    b.settings.setValue(rowOf("timerMinSpinBox"), 20);
    QVERIFY(b.workflow.state().settingsSynced);
    QVERIFY(!b.actions.syncEnabled());
}

void ConnectionWorkflowTest::automaticPortSelection()
{
    Bench b;
    b.workflow.setPortLister([] {
        return QList<PortEntry>{{QStringLiteral("COM1"), QStringLiteral("Communications Port (COM1)")},
                                {QStringLiteral("COM5"), QStringLiteral("usb SERIAL PORT (COM5)")}};
    });
    b.workflow.connect();
    QCOMPARE(b.rig.link.port()->portName(), QStringLiteral("COM5"));

    // Once the person opened the Options dialog (even cancelled), their port stays.
    b.workflow.enterDisconnectedState();
    b.rig.link.port()->setPortName(QStringLiteral("COM1"));
    b.workflow.noteOptionsOpenedByUser();
    b.workflow.connect();
    QCOMPARE(b.rig.link.port()->portName(), QStringLiteral("COM1"));

    // A port named on the command line is a person's choice too.
    Bench named;
    named.workflow.choosePort(QStringLiteral("/dev/pts/9"));
    named.workflow.connect();
    QCOMPARE(named.rig.link.port()->portName(), QStringLiteral("/dev/pts/9"));
}

void ConnectionWorkflowTest::portChangeDisconnects()
{
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    PortChoice same{QStringLiteral("sim0"), 19200, 19200, WriteOptions{}};
    b.workflow.applyOptions(same);
    QVERIFY(b.workflow.state().connected);
    QVERIFY(b.rig.link.isOpen());

    PortChoice other = same;
    other.portName = QStringLiteral("sim1");
    other.writeOptions.writeConfig = true;
    b.workflow.applyOptions(other);
    QVERIFY(!b.workflow.state().connected);
    QVERIFY(!b.rig.link.isOpen());
    QCOMPARE(b.rig.link.port()->portName(), QStringLiteral("sim1"));
    QVERIFY(b.rig.session.writeOptions().writeConfig);
    QVERIFY(b.rig.session.writer().planner().writeConfig());
}

void ConnectionWorkflowTest::actionRules()
{
    ConnectionState s;
    const WindowActions actions;
    ActionStates a = actions.states(s, false, false);
    QVERIFY(a.connect && !a.disconnect && !a.memoryActions && !a.abort && a.options && !a.newFile);
    s.phase = LinkPhase::InBootloader;
    s.profileKnown = true;
    a = actions.states(s, false, true);
    QVERIFY(!a.connect && a.disconnect && a.memoryActions && a.newFile);
    a = actions.states(s, true, true);
    QVERIFY(!a.connect && !a.disconnect && !a.memoryActions && a.abort && !a.options && !a.newFile);
}

QTEST_GUILESS_MAIN(ConnectionWorkflowTest)
#include "tst_connectionworkflow.moc"
