/*
 * Tests saving and restoring the marker's EEPROM against a simulated board that is reached through
 * the controller's connection workflow. Each test builds a Bench, whose backup hook in the session
 * counts its calls, keeps the EEPROM it was handed and returns a result with a fixed file name and
 * whatever failure text the test set. Some tests call EepromBackup::save and read directly to
 * check file naming, rotation and format. Others drive sync, boot screen download, firmware update
 * and restore through the controller, to show that a backup is asked for before each EEPROM write
 * and that a failed backup stops the write.
 */
#include "bootscreendownload.h"
#include "connectionworkflow.h"
#include "eeprombackup.h"
#include "eepromrestore.h"
#include "firmwareupdate.h"
#include "hexwriter.h"
#include "markersettingsmodel.h"
#include "memorysnapshot.h"
#include "samplefirmware.h"
#include "simrig.h"
#include "simstatefile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Backups of the marker's EEPROM, saved before any workflow replaces it, and their restore.
class EepromBackupTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, and fails it if the temporary directory could not be made,
    // since every path() points into it.
    void init() { QVERIFY(m_dir.isValid()); }

    void savesTheWholeEepromAsHex();
    void keepsOnlyTheNewestBackups();
    void saveThatFailsLeavesNothing();
    void readRefusesWhatIsNoBackup_data();
    void readRefusesWhatIsNoBackup();
    void everyEepromWriteIsBackedUpFirst_data();
    void everyEepromWriteIsBackedUpFirst();
    void restoreWritesTheBackupBack();
    void restoreAsksBeforeWriting_data();
    void restoreAsksBeforeWriting();
    void restoreNotReadBackFailsAndDisconnects_data();
    void restoreNotReadBackFailsAndDisconnects();

private:
    // The directory belongs to the test object, so files written by one test function are still
    // there in the next.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

namespace {

// Used both as the EEPROM byte that changedEeprom alters and as the line of the settings file that
// shows that byte's value.
constexpr int ScreenBrightnessEntry = 53;
// Address at which hex files carry the EEPROM data; the refusal rows put other data at other
// addresses.
constexpr quint32 EepromBase = 0xF00000;

// The marker's board, connected through the controller's connection workflow, with a backup
// hook that records what it was asked to save and fails when told to.
struct Bench
{
    // Points the session at the build's binaries, chooses the simulated port and installs the
    // backup hook, which captures this, so the counters it updates are this Bench's.
    Bench()
    {
        rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        connection.choosePort(QStringLiteral("sim0"));
        connection.options().bootloadBaudRate = 115200;
        // The EEPROM is copied at the moment of the call, so it shows what the marker held before
        // the write that asked for the backup; setting failure makes every workflow see a failed
        // backup carrying that text.
        rig.session.setEepromBackup([this](MarkerSession &session) {
            ++backups;
            backedUp = session.markerEeprom();
            EepromBackup::Saved saved;
            saved.eepromFile = QStringLiteral("backup.hex");
            saved.error = failure;
            return saved;
        });
    }
    // Clearing the boxes raised while connecting lets later checks of boxes.first() and last() see
    // only the step's own boxes.
    bool connect()
    {
        const bool ok = connection.connect() == Result::Success;
        rig.person.boxes.clear();
        return ok;
    }
    // Reads the simulated board's memory itself, not the session's copy, so it shows what really
    // reached the marker.
    QByteArray simEeprom() const { return rig.marker.memory().eeprom(); }

    SimRig rig;
    // Members are built in declaration order and rig comes first, so this reference binds to a
    // controller that already exists.
    ConnectionWorkflow &connection = rig.controller.connection();
    int backups = 0;
    QByteArray backedUp;
    QString failure;
};

// The board's EEPROM with a byte changed, and the first boot screen bytes.
QByteArray changedEeprom(QByteArray eeprom)
{
    // The index is cast to char, so positions 512..519 get 0..7 (512 mod 256 is 0); the EEPROM
    // must hold at least 520 bytes.
    eeprom[ScreenBrightnessEntry] = char(80);
    for (int i = 512; i < 520; ++i)
        eeprom[i] = char(i);
    return eeprom;
}

} // namespace

void EepromBackupTest::savesTheWholeEepromAsHex()
{
    Bench b;
    QVERIFY(b.connect());
    const QByteArray eeprom = changedEeprom(b.simEeprom());
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
    // The folder does not exist yet, so the save must create it.
    const EepromBackup::Place place{path(QStringLiteral("new/backups")), 0, true};

    // The port "/dev/pts/3" appears in the name as "pts-3", and 2024-03-09 14:05:07 as
    // "20240309-140507".
    const EepromBackup::Saved first = EepromBackup::save(place, QStringLiteral("/dev/pts/3"),
                                                         b.rig.profile, eeprom, when);
    QVERIFY2(first.ok(), qPrintable(first.error));
    QCOMPARE(QFileInfo(first.eepromFile).fileName(),
             QStringLiteral("marker-backup-pts-3-20240309-140507-eeprom.hex"));
    QCOMPARE(QFileInfo(first.settingsFile).fileName(),
             QStringLiteral("marker-backup-pts-3-20240309-140507-settings.txt"));
    // A second backup within the same second keeps the first.
    const EepromBackup::Saved second = EepromBackup::save(place, QStringLiteral("/dev/pts/3"),
                                                          b.rig.profile, eeprom, when);
    // Same port and same second: the name gets "-2" before the extension instead of overwriting
    // the first backup.
    QCOMPARE(QFileInfo(second.eepromFile).fileName(),
             QStringLiteral("marker-backup-pts-3-20240309-140507-eeprom-2.hex"));

    // The simulator's state file reader (the layout of markerctl's read) and the restore's
    // reader both read it back whole.
    SimMemory memory(SimDevice::markerBoard());
    QString error;
    // Loading into a fresh board's memory shows the file places every byte at the EEPROM's
    // addresses.
    QVERIFY2(loadSimState(memory, first.eepromFile, &error), qPrintable(error));
    QCOMPARE(memory.eeprom(), eeprom);
    const EepromBackup::Reading reading = EepromBackup::read(first.eepromFile, b.rig.profile);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    QCOMPARE(reading.eeprom, eeprom);
    const QList<QByteArray> lines = TestFiles::read(first.settingsFile).split('\n');
    QCOMPARE(lines.at(0), QByteArray("3855"));
    QCOMPARE(lines.at(ScreenBrightnessEntry), QByteArray("80"));
}

void EepromBackupTest::keepsOnlyTheNewestBackups()
{
    Bench b;
    QVERIFY(b.connect());
    const QString folder = path(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(folder));
    // 24 older backups of two ports, listed out of order, and files that are no backups.
    QStringList older;
    // Dates 20240101..20240124 alternate between two ports; prepending leaves older newest first,
    // so older[0] is dated 20240124.
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("marker-backup-%1-202401%2-120000-eeprom.hex")
                                 .arg(i % 2 ? QStringLiteral("ttyUSB0") : QStringLiteral("pts-3"))
                                 .arg(i + 1, 2, 10, QLatin1Char('0'));
        QVERIFY(TestFiles::write(QDir(folder).filePath(name), ":00000001FF\n"));
        older.prepend(name);
    }
    // Neither name fits the full backup pattern (the second has no date and time), so rotation
    // must leave both.
    const QStringList others{QStringLiteral("notes.hex"), QStringLiteral("marker-backup-pts-3-settings.txt")};
    for (const QString &name : others)
        QVERIFY(TestFiles::write(QDir(folder).filePath(name), "kept"));

    // The new backup, dated 20240201, is the newest; with a limit of 20 it stays beside the 19
    // newest older ones, and the 5 oldest go whatever their port, so the count spans all ports.
    const EepromBackup::Saved saved =
        EepromBackup::save({folder, 20, false}, QStringLiteral("sim0"), b.rig.profile,
                           b.simEeprom(), QDateTime(QDate(2024, 2, 1), QTime(8, 0)));
    QVERIFY2(saved.ok(), qPrintable(saved.error));

    QStringList expected = QStringList{QFileInfo(saved.eepromFile).fileName()} + older.mid(0, 19) + others;
    expected.sort();
    // Both sides are sorted by name, so only the set of files is compared.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
}

void EepromBackupTest::saveThatFailsLeavesNothing()
{
    Bench b;
    QVERIFY(b.connect());
    // A folder that cannot be made (a file is in its place): nothing saved, and why.
    const QString blocked = path(QStringLiteral("blocked"));
    // A file where the folder should be makes creating "blocked/backups" fail.
    QVERIFY(TestFiles::write(blocked, "a file"));
    EepromBackup::Saved saved = EepromBackup::save({blocked + QStringLiteral("/backups"), 20, false},
                                                   QStringLiteral("sim0"), b.rig.profile, b.simEeprom());
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error.contains(QStringLiteral("cannot be made")), qPrintable(saved.error));
    // Nothing read from the marker: there is nothing a backup could hold.
    saved = EepromBackup::save({path(QStringLiteral("b")), 20, false}, QStringLiteral("sim0"),
                               b.rig.profile, QByteArray());
    QVERIFY(!saved.ok());
    // The empty EEPROM is refused before the folder is created.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("b"))));
}

void EepromBackupTest::readRefusesWhatIsNoBackup_data()
{
    // A null array means no file is written at all, which is different from an empty file.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("reason");
    // 1024 bytes, the EEPROM size the read expects, as the half row shows.
    const QByteArray whole(1024, '\x05');
    // Only the missing file counts as unreadable; every other row is a file that was read but
    // refused.
    QTest::newRow("missing file") << QByteArray() << true << "no such file";
    QTest::newRow("firmware with its EEPROM")
        << HexWriter::file({{0x0000, QByteArray(64, '\x12')}, {EepromBase, whole}}) << false
        << "holds program memory data";
    QTest::newRow("configuration bytes")
        << HexWriter::file({{0x300000, QByteArray(2, '\x0F')}, {EepromBase, whole}}) << false
        << "configuration bytes";
    QTest::newRow("half the EEPROM")
        << HexWriter::file({{EepromBase, whole.left(512)}}) << false << "gives 512 of the EEPROM's 1024 bytes";
    // 1024 plus 16 bytes: the last 16 lie past the EEPROM.
    QTest::newRow("more than this EEPROM")
        << HexWriter::file({{EepromBase, whole + QByteArray(16, '\x05')}}) << false
        << "16 bytes outside this marker's EEPROM";
    // The bad record comes before a valid backup, so the read must check every record, not only
    // those at the EEPROM.
    QTest::newRow("damaged record")
        << QByteArray(":0400000001020304FF\n") + HexWriter::file({{EepromBase, whole}}) << false
        << "bad checksum";
    // Plain settings text has no hex records at all.
    QTest::newRow("a settings file") << QByteArray("3855\n50\n") << false << "without an end record";
    QTest::newRow("an end record only") << QByteArray(":00000001FF\n") << false << "holds no data";
}

void EepromBackupTest::readRefusesWhatIsNoBackup()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    QFETCH(QString, reason);
    Bench b;
    QVERIFY(b.connect());
    const QString file = path(QStringLiteral("backup.hex"));
    if (!content.isNull())
        QVERIFY(TestFiles::write(file, content));

    const EepromBackup::Reading reading = EepromBackup::read(file, b.rig.profile);
    QVERIFY(!reading.ok());
    QCOMPARE(reading.unreadable, unreadable);
    QVERIFY2(reading.error.contains(reason), qPrintable(reading.error));

    // The restore refuses it before anything reaches the marker.
    QCOMPARE(b.rig.controller.eepromRestore().restore(file),
             unreadable ? Result::FileUnreadable : Result::ImportFailed);
    QCOMPARE(b.rig.marker.eepromBytesWritten(), quint64(0));
    QCOMPARE(b.backups, 0);
    QCOMPARE(b.rig.person.boxes.last().title, QStringLiteral("Not a Marker Backup"));
}

// Q_DECLARE_METATYPE lets the enum be a QTest data column.
enum class Step { Sync, BootScreen, UpdateWithDefaults, UpdateKeepingSettings, Restore };
Q_DECLARE_METATYPE(Step)

void EepromBackupTest::everyEepromWriteIsBackedUpFirst_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("backupFails");
    QTest::addColumn<int>("backups"); // backups asked for
    // Each writing step, with the backup working and failing, must ask for exactly one backup.
    for (const bool fails : {false, true}) {
        const char *how = fails ? ", backup fails" : "";
        QTest::addRow("sync%s", how) << Step::Sync << fails << 1;
        QTest::addRow("boot screen%s", how) << Step::BootScreen << fails << 1;
        QTest::addRow("update loading defaults%s", how) << Step::UpdateWithDefaults << fails << 1;
        QTest::addRow("restore%s", how) << Step::Restore << fails << 1;
    }
    // No EEPROM write, nothing to back up.
    QTest::newRow("update keeping the settings") << Step::UpdateKeepingSettings << true << 0;
}

void EepromBackupTest::everyEepromWriteIsBackedUpFirst()
{
    QFETCH(Step, step);
    QFETCH(bool, backupFails);
    Bench b;
    QVERIFY(b.connect());
    if (backupFails)
        b.failure = QStringLiteral("No space left on device");
    // Both are taken after connecting, so they hold the marker's state just before the step.
    const QByteArray before = b.simEeprom();
    const MemorySnapshot untouched(b.rig.marker);

    bool done = false;
    bool refused = false;
    switch (step) {
    case Step::Sync: {
        // A changed setting gives the sync something to write to the EEPROM.
        b.rig.controller.settings().setValue(QStringLiteral("brightnessSpinBox"), 80);
        const Result r = b.connection.sync();
        done = r == Result::Success;
        refused = r == Result::BackupFailed;
        break;
    }
    case Step::BootScreen: {
        const auto r = b.rig.controller.bootScreen().download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs"));
        done = r == BootScreenDownload::Outcome::Downloaded;
        refused = r == BootScreenDownload::Outcome::BackupFailed;
        break;
    }
    case Step::UpdateWithDefaults:
    case Step::UpdateKeepingSettings: {
        // writeEeprom decides whether the update also writes the EEPROM; the queued Yes answers
        // the update's question.
        b.rig.session.writeOptions().writeEeprom = step == Step::UpdateWithDefaults;
        b.rig.person.answers.enqueue(PersonInterface::Yes);
        const Result r = b.rig.controller.firmwareUpdate().updateFirmware(SampleFirmwareFiles::Tff);
        done = r == Result::Success;
        refused = r == Result::BackupFailed;
        break;
    }
    case Step::Restore: {
        const QString file = path(QStringLiteral("old-eeprom.hex"));
        // The restore file is made with hexText, the layout save writes.
        QVERIFY(TestFiles::write(file, EepromBackup::hexText(b.rig.profile, changedEeprom(before))));
        const Result r = b.rig.controller.eepromRestore().restore(file);
        done = r == Result::Success;
        refused = r == Result::BackupFailed;
        break;
    }
    }

    QTEST(b.backups, "backups");
    // A failed backup must refuse the step, leave all of the marker's memory untouched and keep
    // the connection, and report the hook's own text in a "Backup Failed" box.
    if (b.backups > 0 && backupFails) {
        QVERIFY(refused);
        // Nothing reached the marker, which stays connected: the line is fine.
        QVERIFY(MemorySnapshot(b.rig.marker) == untouched);
        QCOMPARE(b.rig.marker.eepromBytesWritten(), quint64(0));
        QVERIFY(b.connection.state().connected);
        QCOMPARE(b.rig.person.boxes.last().title, QStringLiteral("Backup Failed"));
        QVERIFY(b.rig.person.boxes.last().text.contains(QStringLiteral("No space left on device")));
        return;
    }
    QVERIFY(done);
    if (b.backups > 0) {
        // The backup holds what the marker held before the write.
        QCOMPARE(b.backedUp, before);
        QVERIFY(b.simEeprom() != before);
        QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Backed up the marker's EEPROM to backup.hex")));
    } else {
        // With no backup asked for, the EEPROM stays as it was.
        QCOMPARE(b.simEeprom(), before);
    }
}

void EepromBackupTest::restoreWritesTheBackupBack()
{
    Bench b;
    QVERIFY(b.connect());
    const QByteArray backup = changedEeprom(b.simEeprom());
    const QString file = path(QStringLiteral("backup.hex"));
    QVERIFY(TestFiles::write(file, EepromBackup::hexText(b.rig.profile, backup)));
    // An edit not synced yet: the pages then show what the marker holds, not the edit.
    b.rig.controller.settings().setValue(QStringLiteral("brightnessSpinBox"), 30);
    QVERIFY(!b.connection.state().settingsSynced);

    QCOMPARE(b.rig.controller.eepromRestore().restore(file), Result::Success);
    QCOMPARE(b.simEeprom(), backup);
    QCOMPARE(b.rig.session.markerEeprom(), backup);
    QCOMPARE(b.rig.controller.settings().value(QStringLiteral("brightnessSpinBox")), 80);
    QVERIFY(b.connection.state().settingsSynced);
    QCOMPARE(b.rig.person.boxes.last().title, QStringLiteral("Backup Restored"));
    // Written and read back: the whole EEPROM went out, then came back in.
    quint32 written = 0;
    // Summing count16Of over every WriteEeprom request gives 1024, the whole EEPROM, showing the
    // full image went out.
    for (const QByteArray &r : b.rig.requests(BootPacket::WriteEeprom))
        written += SimRig::count16Of(r);
    QCOMPARE(written, quint32(1024));
}

void EepromBackupTest::restoreAsksBeforeWriting_data()
{
    // With no answer queued the scripted person takes the box's default, which must not restore.
    QTest::addColumn<int>("answer"); // NoButton: the box's default
    QTest::addColumn<bool>("restored");
    QTest::newRow("Yes") << int(PersonInterface::Yes) << true;
    QTest::newRow("No") << int(PersonInterface::No) << false;
    QTest::newRow("the default") << int(PersonInterface::NoButton) << false;
}

// The window's action: the file dialog opens at the backups folder, and nothing (not even a
// backup) is written before the person said Yes.
void EepromBackupTest::restoreAsksBeforeWriting()
{
    QFETCH(int, answer);
    QFETCH(bool, restored);
    Bench b;
    QVERIFY(b.connect());
    const QByteArray before = b.simEeprom();
    const QString file = path(QStringLiteral("backup.hex"));
    QVERIFY(TestFiles::write(file, EepromBackup::hexText(b.rig.profile, changedEeprom(before))));
    b.rig.person.fileNames.enqueue(file);
    if (answer != PersonInterface::NoButton)
        b.rig.person.answers.enqueue(PersonInterface::Button(answer));

    EepromRestore &restore = b.rig.controller.eepromRestore();
    // run returns Success even when the person declines; lastCancelled tells the two apart.
    QCOMPARE(restore.run(path(QStringLiteral("backups"))), Result::Success);
    QCOMPARE(b.rig.person.fileDialogs, QStringList{QStringLiteral("Restore Marker Backup")});
    QCOMPARE(b.rig.person.boxes.first().title, QStringLiteral("Restore Marker Backup?"));
    QVERIFY(b.rig.person.boxes.first().text.contains(QStringLiteral("backup.hex")));
    QCOMPARE(restore.lastCancelled(), !restored);
    // The backup is asked for only after Yes, so declining writes nothing at all.
    QCOMPARE(b.backups, restored ? 1 : 0);
    QCOMPARE(b.simEeprom() == before, !restored);
}

void EepromBackupTest::restoreNotReadBackFailsAndDisconnects_data()
{
    // Both rows end the same way: a restore whose result cannot be confirmed fails and drops the
    // connection.
    QTest::addColumn<bool>("stall"); // else a byte changes between the write and its read-back
    QTest::newRow("the marker stops answering") << true;
    QTest::newRow("a byte reads back otherwise") << false;
}

void EepromBackupTest::restoreNotReadBackFailsAndDisconnects()
{
    QFETCH(bool, stall);
    Bench b;
    QVERIFY(b.connect());
    const QString file = path(QStringLiteral("backup.hex"));
    QVERIFY(TestFiles::write(file, EepromBackup::hexText(b.rig.profile, changedEeprom(b.simEeprom()))));
    SimMarker &marker = b.rig.marker;
    if (stall) {
        SimFaults faults;
        // The stall point is counted from the requests served so far, so it falls during the
        // restore, not while connecting.
        faults.stallAfter = int(marker.engine().stats().requests) + 1;
        faults.stallForGood = true; // not even a reset brings it back
        marker.setFaults(faults);
    } else {
        // Altering byte 700 after the write's final progress report makes the read-back differ
        // from what was written.
        b.rig.person.onProgress = [&marker](const ScriptedPerson::ProgressReport &report) {
            // The write's last report: every byte is on the marker, the read-back not begun.
            if (report.what == QStringLiteral("Restoring the marker's EEPROM") && report.done == report.total)
                marker.memory().eeprom()[700] = char(0x5A);
        };
    }

    // The done status must be absent, so a failed read-back is never reported as restored.
    QCOMPARE(b.rig.controller.eepromRestore().restore(file), Result::RestoreFailed);
    QVERIFY(!b.connection.state().connected);
    QCOMPARE(b.rig.person.boxes.last().title, QStringLiteral("Restore Error"));
    QVERIFY(!b.rig.person.statuses.contains(QStringLiteral("Done - Marker Backup Restored from backup.hex")));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(EepromBackupTest)
#include "tst_eeprombackup.moc"
