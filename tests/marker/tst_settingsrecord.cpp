#include "bootscreendownload.h"
#include "connectionworkflow.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "incrementalreload.h"
#include "markersettingsmodel.h"
#include "reloadwindow.h"
#include "samplefirmware.h"
#include "settingstable.h"
#include "tooltitle.h"
#include "updaterig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// What Sync writes is the marker's own settings with the person's edits over them: a firmware
// file imported for an update, an update answered No, cancelled or failed, a reload that failed
// and "&New" leave it alone, and so does an edit that arrives while Sync writes.
class SettingsRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void syncWritesTheMarkersSettingsPlusEdits_data();
    void syncWritesTheMarkersSettingsPlusEdits();
    void recordFollowsAnUpdateThatLoadedDefaults();
    void bootScreenLeavesTheUpdatesImageAlone();
    void editDuringSyncStaysUnsynced();
};

namespace {

class TitleOnly : public ReloadWindow
{
public:
    QString title() const override { return m_title; }
    void setTitle(const QString &title) override { m_title = title; }
    bool runMode() const override { return false; }
    void setRunMode(bool) override {}

private:
    QString m_title = versionedToolTitle();
};

// The marker's board with bytes of its own where the sample firmware's defaults differ: offsets
// without a control, the firmware version 1.0.3 (the file's is 1.0.4), the byte past the
// settings area.
struct Bench : UpdateRig
{
    explicit Bench(const QString &storePath) : UpdateRig(storePath)
    {
        reload.setWindow(window);
        QByteArray &eeprom = rig.marker.memory().eeprom();
        const std::pair<int, quint8> own[] = {{0, 0x11}, {62, 0x3E}, {100, 0x64}, {300, 0xAC},
                                              {220, 1},  {221, 0},   {222, 3},     {511, 0x5A}};
        for (const auto &[offset, value] : own)
            eeprom[offset] = char(value);
    }

    int row(const char *control) const
    {
        return MarkerSettingsTable::indexOfControl(QLatin1String(control));
    }
    // A person's abort, once the link next waits (inside the running write).
    void abortSoon()
    {
        QTimer::singleShot(0, [this] { rig.session.requestAbort(); });
    }

    TitleOnly window;
    IncrementalReload &reload = rig.controller.incrementalReload();
};

QString differences(const QByteArray &actual, const QByteArray &expected)
{
    QStringList lines;
    for (int i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual.at(i) != expected.at(i))
            lines << QStringLiteral("offset %1: 0x%2, expected 0x%3")
                         .arg(i)
                         .arg(quint8(actual.at(i)), 2, 16, QChar(u'0'))
                         .arg(quint8(expected.at(i)), 2, 16, QChar(u'0'));
    }
    return lines.join(u'\n');
}

} // namespace

void SettingsRecordTest::syncWritesTheMarkersSettingsPlusEdits_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("update answered No at Default Settings") << "no";
    QTest::newRow("update cancelled while it writes") << "cancel";
    QTest::newRow("update failed") << "failed";
    QTest::newRow("firmware HEX imported") << "import";
    QTest::newRow("reload failed") << "reload";
    QTest::newRow("&New") << "new";
}

void SettingsRecordTest::syncWritesTheMarkersSettingsPlusEdits()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    Bench b(dir.filePath(QStringLiteral("store.ini")));
    QCOMPARE(b.workflow.connect(), Result::Success);
    const QByteArray original = b.rig.marker.memory().eeprom();
    b.settings.setValue(b.row("pullDebSpinBox_2"), 17); // entry 23
    QByteArray expected = original;
    expected[23] = char(17);
    ScriptedPerson &scripted = b.rig.person;

    if (path == u"no") {
        scripted.fileNames.enqueue(SampleFirmwareFiles::Tff);
        scripted.answers.enqueue(PersonInterface::No);
        QCOMPARE(b.update.updateFirmware(), Result::Success);
        QVERIFY(b.update.lastCancelled());
    } else if (path == u"cancel") {
        scripted.fileNames.enqueue(SampleFirmwareFiles::Tff);
        scripted.answers.enqueue(PersonInterface::Yes);
        b.abortSoon();
        QCOMPARE(b.update.updateFirmware(), Result::UpdateFailed);
    } else if (path == u"failed") {
        // The program write is refused before anything is sent (Flash Error 1).
        b.rig.session.writeOptions().writeFlash = false;
        scripted.fileNames.enqueue(SampleFirmwareFiles::Tff);
        scripted.answers.enqueue(PersonInterface::Yes);
        QCOMPARE(b.update.updateFirmware(), Result::UpdateFailed);
        b.rig.session.writeOptions().writeFlash = true;
    } else if (path == u"import") {
        QCOMPARE(b.import.importHexFile(SampleFirmwareFiles::Hex), Result::Success);
    } else if (path == u"reload") {
        QCOMPARE(b.import.importHexFile(SampleFirmwareFiles::Hex), Result::Success);
        scripted.answers.enqueue(PersonInterface::Yes);
        b.abortSoon();
        MemoryImage image = MemoryImage::blankFor(&b.rig.profile);
        QCOMPARE(b.reload.reloadModifiedFile(image), IncrementalReload::Outcome::UpdateFailed);
    } else if (path == u"new") {
        QCOMPARE(b.import.importHexFile(SampleFirmwareFiles::Hex), Result::Success);
        b.reload.forgetFile();
    }
    // Whatever was attempted, the marker's EEPROM is still its own.
    QCOMPARE(differences(b.rig.marker.memory().eeprom(), original), QString());
    QVERIFY(b.workflow.state().connected);

    QCOMPARE(b.workflow.sync(), Result::Success);
    QCOMPARE(differences(b.rig.marker.memory().eeprom(), expected), QString());
    QVERIFY(b.workflow.state().settingsSynced);
}

// Yes at "Default Settings...": the reconnect after the update reads the defaults back, and
// they are what a Sync then writes under the person's edits.
void SettingsRecordTest::recordFollowsAnUpdateThatLoadedDefaults()
{
    QTemporaryDir dir;
    Bench b(dir.filePath(QStringLiteral("store.ini")));
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.rig.person.fileNames.enqueue(SampleFirmwareFiles::Tff);
    b.rig.person.answers.enqueue(PersonInterface::Yes);
    QCOMPARE(b.update.updateFirmware(), Result::Success);
    QVERIFY(b.workflow.state().connected);
    QByteArray expected = b.rig.marker.memory().eeprom();
    QCOMPARE(expected.at(0), char(0));    // the file's defaults replaced the marker's own
    QCOMPARE(expected.at(222), char(4));  // version 1.0.4

    b.settings.setValue(b.row("ambSpinBox_3"), 6); // entry 41
    expected[41] = char(6);
    QCOMPARE(b.workflow.sync(), Result::Success);
    QCOMPARE(differences(b.rig.marker.memory().eeprom(), expected), QString());
}

// The boot screen goes to the marker from the file, over the marker's EEPROM; the image an
// update writes (here a firmware imported for it) keeps its own boot screen.
void SettingsRecordTest::bootScreenLeavesTheUpdatesImageAlone()
{
    QTemporaryDir dir;
    Bench b(dir.filePath(QStringLiteral("store.ini")));
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.import.importHexFile(SampleFirmwareFiles::Hex), Result::Success);
    const MemoryImage imported(b.rig.session.deviceImage());
    const QByteArray settingsBefore = b.rig.marker.memory().eeprom().left(512);

    QCOMPARE(b.rig.controller.bootScreen().download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")),
             BootScreenDownload::Outcome::Downloaded);

    QFile file(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray screen = file.readAll();
    QCOMPARE(b.rig.marker.memory().eeprom().mid(512), screen);
    QCOMPARE(b.rig.marker.memory().eeprom().left(512), settingsBefore);
    QVERIFY(std::equal(imported.eeprom(), imported.eeprom() + MemoryImage::EepromBytes,
                       b.rig.session.deviceImage().eeprom()));
    // A Sync after it writes the settings only and keeps the new screen.
    b.settings.setValue(b.row("bipSpinBox"), 9);
    QCOMPARE(b.workflow.sync(), Result::Success);
    QCOMPARE(b.rig.marker.memory().eeprom().mid(512), screen);
    QCOMPARE(quint8(b.rig.marker.memory().eeprom().at(10)), quint8(9));
    QCOMPARE(b.rig.marker.memory().eeprom().at(0), char(0x11));
}

// The link serves the person's events while Sync writes: an edit that gets in then is not on
// the marker, so the settings stay unsynced and Sync stays available for it.
void SettingsRecordTest::editDuringSyncStaysUnsynced()
{
    QTemporaryDir dir;
    Bench b(dir.filePath(QStringLiteral("store.ini")));
    QCOMPARE(b.workflow.connect(), Result::Success);
    const quint8 before = quint8(b.rig.marker.memory().eeprom().at(7));
    b.settings.setValue(b.row("pullDebSpinBox"), 5); // entry 7
    bool injected = false;
    b.rig.link.setIdleHook([&] {
        if (!injected && b.rig.session.isBusy()) {
            injected = true;
            b.settings.setValue(b.row("relDebSpinBox"), 9); // entry 8, after the capture
        }
    });
    QCOMPARE(b.workflow.sync(), Result::Success);
    b.rig.link.setIdleHook({});
    QVERIFY(injected);
    QVERIFY(before != 5);
    QCOMPARE(quint8(b.rig.marker.memory().eeprom().at(7)), quint8(5));
    QVERIFY(quint8(b.rig.marker.memory().eeprom().at(8)) != 9);
    QVERIFY(!b.workflow.state().settingsSynced);
    QVERIFY(b.workflow.state().editedDuringSync);

    // The next Sync writes it and the settings are synced.
    QCOMPARE(b.workflow.sync(), Result::Success);
    QCOMPARE(quint8(b.rig.marker.memory().eeprom().at(8)), quint8(9));
    QVERIFY(b.workflow.state().settingsSynced);
    QVERIFY(!b.workflow.state().editedDuringSync);
}

QTEST_GUILESS_MAIN(SettingsRecordTest)
#include "tst_settingsrecord.moc"
