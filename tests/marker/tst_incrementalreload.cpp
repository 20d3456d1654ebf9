/*
 * Tests the marker controller's incremental reload end to end against the simulated rig. Every
 * test first writes firmware version 1 in full through Bench::install, then changes the watched
 * HEX file and runs the virtual timers to completion with timers.runAll. The checks then look at
 * the erase and write requests the simulator recorded, at the marker's memory compared with a
 * fresh import of the saved text, at the window titles with their clock times, and at the person's
 * status messages. Bench ties one UpdateRig to a FakeWindow and VirtualTimers and turns the reload
 * on. The change notice arrives through the real event loop, while the reload's waits advance only
 * on the virtual clock, so a change must be noticed before runAll is called.
 */
#include "connectionworkflow.h"
#include "deviceactions.h"
#include "devicewriter.h"
#include "firmwareupdate.h"
#include "hexfilereader.h"
#include "hexwriter.h"
#include "heximportstep.h"
#include "firmwareentry.h"
#include "incrementalreload.h"
#include "markersettingsmodel.h"
#include "reloadwindow.h"
#include "simfaults.h"
#include "memorysnapshot.h"
#include "updaterig.h"
#include "simrig.h"
#include "tooltitle.h"
#include "virtualtimers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

// Incremental bootloading against the simulated marker's board: a watched HEX file that changes
// is written again, only the erase blocks that differ. The waits run on the rig's virtual clock.
class IncrementalReloadTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each data row, so every run gets its own store.ini
    // and HEX file.
    void init();
    // Destroying the QTemporaryDir removes the directory and everything in it, which is what keeps
    // one row's files out of the next row.
    void cleanup();

    void changeWritesOnlyTheChangedBlocks_data();
    void changeWritesOnlyTheChangedBlocks();
    void twoSavesStartOneReloadAfterTheSizeSettles();
    void saveDuringTheWriteIsWrittenAfterIt();
    void fileBackAfterItWasGoneIsWatchedAgain();
    void changeWaitsForTheRunningOperation_data();
    void changeWaitsForTheRunningOperation();
    void reloadWhileDisconnected_data();
    void reloadWhileDisconnected();
    void fileThatCannotBeWrittenLeavesTheMarkerAlone_data();
    void fileThatCannotBeWrittenLeavesTheMarkerAlone();
    void configurationOnlyWhenTheFileHasOne_data();
    void configurationOnlyWhenTheFileHasOne();
    void forgettingTheFileStopsWatching();

private:
    // Every test saves and watches this single path inside the temporary directory.
    QString hexPath() const { return m_dir->filePath(QStringLiteral("firmware.hex")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The reset jump at 0x0000 targets this address, and the program run starts here.
constexpr quint32 ProgramStart = 0x200;
// The program run covers [0x200, 0x2200), so the erase block at ThirdChange is blank unless
// version 3 adds its record.
constexpr int ProgramBytes = 0x2000;
constexpr quint32 EepromBase = 0xF00000;
constexpr quint32 ConfigBase = 0x300000;
// Two words in two erase blocks of 1024 addresses: [0x800, 0xC00) and [0x1C00, 0x2000).
constexpr quint32 FirstChange = 0x0900;
// The byte offsets of the two changed words within the program run are 0x700 and 0x1B00.
constexpr quint32 SecondChange = 0x1D00;
// Blank in versions 1 and 2, in the erase block [0x3000, 0x3400).
constexpr quint32 ThirdChange = 0x3000;
// The board's configuration bytes, only implemented bits set; one differs from the default.
const QByteArray Configuration = QByteArray::fromHex("00081F1F008385000FC00FE00F40");

// A two-word jump to the byte address target, as the board's GOTO is encoded.
QByteArray gotoBytes(quint32 target)
{
    // The jump is encoded with a word address, not a byte address. For example, target 0x200 gives
    // word 0x100, the words 0xEF00 and 0xF001, and the bytes 00 EF 01 F0.
    const quint32 word = target / 2;
    const quint16 first = quint16(0xEF00 | (word & 0xFF));
    const quint16 second = quint16(0xF000 | ((word >> 8) & 0xFFF));
    QByteArray b;
    // Each 16-bit word is appended low byte first.
    b.append(char(first & 0xFF)).append(char(first >> 8));
    b.append(char(second & 0xFF)).append(char(second >> 8));
    return b;
}

// The board's firmware as HEX text; version 2 differs from 1 in the two words above, version 3
// from 2 by one more record (the file grows).
QByteArray firmware(int version, bool withConfig = true)
{
    // The pattern (i*37+5)&0xFF fills every program byte, so no block looks blank. Both changed
    // offsets hold 5 in version 1 (0x700*37+5 and 0x1B00*37+5 are both 5 mod 256), and version 2
    // replaces them with 0x11 and 0x22.
    QByteArray program(ProgramBytes, 0);
    for (int i = 0; i < ProgramBytes; ++i)
        program[i] = char((i * 37 + 5) & 0xFF);
    if (version >= 2) {
        program[FirstChange - ProgramStart] = char(0x11);
        program[SecondChange - ProgramStart] = char(0x22);
    }
    // Forty-eight EEPROM bytes counting up from 1, identical in all versions.
    QByteArray eeprom(48, 0);
    for (int i = 0; i < eeprom.size(); ++i)
        eeprom[i] = char(i + 1);
    // The reset jump, the program and the EEPROM are present in every version; only the extra
    // record and the configuration are optional.
    QList<HexWriter::Run> runs{{0x0000, gotoBytes(ProgramStart)},
                               {ProgramStart, program},
                               {EepromBase, eeprom}};
    if (version >= 3)
        runs.append({ThirdChange, QByteArray(16, char(0x33))});
    if (withConfig)
        runs.append({ConfigBase, Configuration});
    // HexWriter turns the address runs into HEX text, which is what gets saved and what the reload
    // reads.
    return HexWriter::file(runs);
}

// Saves in place, as most editors and linkers do; or writes a copy and renames it over.
void save(const QString &path, const QByteArray &text, bool replace = false)
{
    // QSaveFile writes a temporary file and renames it over the path on commit, so the watched
    // file is replaced by a new one instead of being rewritten.
    if (replace) {
        QSaveFile file(path);
        // A failed QVERIFY inside this helper records the failure and returns only from the
        // helper, so the calling test keeps running.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        QVERIFY(file.commit());
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncate matters when a shorter text overwrites a longer one, as when half of version 2 is
    // saved over version 1.
    QCOMPARE(file.write(text), text.size());
}

class FakeWindow : public ReloadWindow
{
public:
    // The clock is held by reference. In Bench, the UpdateRig base that owns it is constructed
    // before the window and destroyed after it.
    explicit FakeWindow(const LinkClock &clock) : m_clock(clock) {}
    QString title() const override { return m_title; }
    void setTitle(const QString &title) override
    {
        m_title = title;
        titles.append({title, m_clock.nowNs()});
    }
    bool runMode() const override { return m_runMode; }
    void setRunMode(bool on) override { m_runMode = on; }

    struct Shown
    {
        QString title;
        qint64 ns;
    };
    QList<Shown> titles;
    // The title starts as the versioned tool title, which is also what the tests expect once a
    // reload has finished.
    QString m_title = versionedToolTitle();
    bool m_runMode = false;

private:
    const LinkClock &m_clock;
};

// The marker's board with the window's workflows and a reload watching the test's HEX file.
struct Bench : UpdateRig
{
    // The members are initialized in declaration order: actions, window, timers, reload. The
    // window and timers need the rig's clock, and reload needs both of them.
    explicit Bench(const QString &storePath)
        : UpdateRig(storePath)
        , actions(rig.controller.deviceActions())
        , window(rig.clock)
        , timers(rig.clock)
        , reload(rig.controller.incrementalReload())
    {
        // After setTiming, the reload's waits are scheduled on VirtualTimers and run only when a
        // test calls timers.runAll.
        reload.setWindow(window);
        reload.setEnabled(true);
        reload.setTiming(rig.clock, timers.schedule());
    }

    // Connected, the file imported and watched, and written in full: the marker holds it.
    bool install(const QString &file)
    {
        // The short-circuit order matters: the file is imported only after connecting, and written
        // only after importing. A failure at any step returns false before the recorded events are
        // cleared.
        if (workflow.connect() != Result::Success || import.importHexFile(file) != Result::Success
            || update.writeImage(nullptr) != Result::Success || !reload.watching())
            return false;
        // Clearing the dialogs, statuses, line events and titles here means later checks see only
        // what the reload did.
        rig.person.boxes.clear();
        rig.person.statuses.clear();
        rig.line->clearEvents();
        window.titles.clear();
        return true;
    }

    // The change arrives through the watcher as it would in the window.
    bool saveAndNotice(const QString &file, const QByteArray &text, bool replace = false)
    {
        save(file, text, replace);
        // qWaitFor spins the real event loop, by default for up to five seconds, until the
        // watcher's notice has started a reload. It returns false if no notice came in that time.
        return QTest::qWaitFor([this] { return reload.reloading(); });
    }

    // The file as a reload writes it: imported for the board, its reset vector moved.
    MemoryImage expectedImage(const QByteArray &text, const QString &scratch)
    {
        // The expected image is built the same way a reload builds its image: import into a blank
        // image for the board's profile, then move the reset vector.
        MemoryImage image = MemoryImage::blankFor(&rig.profile);
        save(scratch, text);
        HexFileReader reader;
        if (reader.importFile(scratch, image, rig.profile) != HexFileReader::Success
            || !rig.profile.remapResetVector(image))
            image.blank();
        return image;
    }

    // Program words of the marker that differ from image outside the bootloader.
    int differencesFrom(const MemoryImage &image) const
    {
        const DeviceProfile &p = rig.profile;
        int differences = 0;
        // The walk goes word by word over the whole flash range, so differencesFrom counts
        // differing words, not bytes or blocks.
        for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
            // Protected words are skipped, and the image word is masked with the profile's blank
            // value before it is compared with the simulated word.
            if (!p.protectedRegion().contains(a)
                && rig.simWord(a) != (image.programWord(p.wordIndex(a)) & p.blankValue))
                ++differences;
        }
        return differences;
    }

    // Time of the first request the tool wrote since the last clear; -1 when none.
    qint64 firstRequestNs() const
    {
        // Events are kept in the order they happened, so the first Write event is the earliest
        // request the tool wrote.
        for (const SimSerialLine::LineEvent &e : rig.line->events()) {
            if (e.kind == SimSerialLine::LineEvent::Write)
                return e.ns;
        }
        return -1;
    }
    qint64 titleShownNs(const QString &title) const
    {
        // Returns the time of the first setTitle call with this title; later calls with the same
        // title are ignored.
        for (const FakeWindow::Shown &s : window.titles) {
            if (s.title == title)
                return s.ns;
        }
        return -1;
    }
    // Counts every setTitle call with this title, so a value of 1 shows that several merged saves
    // led to one "Bootloading..." title.
    int timesShown(const QString &title) const
    {
        return int(std::count_if(window.titles.begin(), window.titles.end(),
                                 [&](const FakeWindow::Shown &s) { return s.title == title; }));
    }
    // The firmware's entry: its erase block goes first in every write that writes anything.
    quint32 entryBlock() const { return FirmwareEntry::eraseBlock(rig.profile).start; }
    // Each EraseFlash request holds a start address and a block count, expanded here into one
    // start per erase block. For example, 0x800 with count 2 gives 0x800 and 0xC00 when blocks are
    // 0x400 long.
    QList<quint32> erasedBlocks() const
    {
        QList<quint32> blocks;
        for (const QByteArray &erase : rig.requests(BootPacket::EraseFlash)) {
            for (quint32 i = 0; i < SimRig::count8Of(erase); ++i)
                blocks.append(SimRig::addressOf(erase) + i * rig.profile.eraseBlockSize);
        }
        // Sorting makes the result independent of the order of the erases, so the expected lists
        // in the tests are written in ascending order.
        std::sort(blocks.begin(), blocks.end());
        return blocks;
    }

    DeviceActions &actions;
    FakeWindow window;
    VirtualTimers timers;
    IncrementalReload &reload;
};

// Clock times are in nanoseconds, so 500 * Ms is 500,000,000.
constexpr qint64 Ms = 1'000'000;
const QString Bootloading = QStringLiteral("Bootloading...");
using Outcome = IncrementalReload::Outcome;

} // namespace

void IncrementalReloadTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void IncrementalReloadTest::cleanup()
{
    m_dir.reset();
}

void IncrementalReloadTest::changeWritesOnlyTheChangedBlocks_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("runMode");
    // Run mode only changes which status comes last: with it on, the update's own success message
    // comes last and run mode stays on.
    QTest::newRow("saved in place") << false << false;
    QTest::newRow("saved by replacing the file") << true << false;
    QTest::newRow("run mode on") << false << true;
}

void IncrementalReloadTest::changeWritesOnlyTheChangedBlocks()
{
    QFETCH(bool, replace);
    QFETCH(bool, runMode);
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));
    b.window.m_runMode = runMode;

    QVERIFY(b.saveAndNotice(hexPath(), firmware(2), replace));
    b.timers.runAll();

    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    // Version 2 differs from version 1 only at 0x900 and 0x1D00, so the only erased blocks are the
    // two that hold them plus the firmware entry's block.
    QCOMPARE(b.erasedBlocks(), (QList<quint32>{0x800, 0x1C00, b.entryBlock()}));
    const QList<QByteArray> writes = b.rig.requests(BootPacket::WriteFlash);
    QVERIFY(!writes.isEmpty());
    // Every write must fall inside one of the erased blocks; on failure, the message gives the
    // write's address in hex.
    for (const QByteArray &write : writes) {
        const quint32 at = SimRig::addressOf(write);
        QVERIFY2((at >= 0x800 && at < 0xC00) || (at >= 0x1C00 && at < 0x2000)
                     || FirmwareEntry::eraseBlock(b.rig.profile).contains(at),
                 qPrintable(QString::number(at, 16)));
    }
    // No firmware file is asked for; the settings question of every update still comes.
    QVERIFY(b.rig.person.fileDialogs.isEmpty());
    // The marker must hold exactly what a fresh import of version 2 gives, with the reset vector
    // moved.
    QCOMPARE(b.differencesFrom(b.expectedImage(firmware(2), m_dir->filePath("v2.hex"))), 0);
    // The bootloader region of the simulated marker must never have been touched.
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
    QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Flash successful")));
    QCOMPARE(b.window.title(), versionedToolTitle());
    QCOMPARE(b.timesShown(Bootloading), 1);

    const QString last = b.rig.person.lastStatus();
    if (runMode) {
        QVERIFY2(last.startsWith(QStringLiteral("Update success (")) && last.endsWith(u"s)"),
                 qPrintable(last));
        QVERIFY(b.window.runMode());
    } else {
        // The EEPROM check after the write has the last word.
        QVERIFY2(last.startsWith(QStringLiteral("Verify success (EEPROM ")), qPrintable(last));
    }

    // Still watched, also after a save that replaced the file: the next change reloads again.
    b.rig.line->clearEvents();
    // Saving version 1 again undoes the same two words, so the second reload erases the same three
    // blocks. With replace set, this also shows that the watch survived the file being renamed
    // over.
    QVERIFY(b.saveAndNotice(hexPath(), firmware(1), replace));
    b.timers.runAll();
    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    QCOMPARE(b.erasedBlocks(), (QList<quint32>{0x800, 0x1C00, b.entryBlock()}));
    QCOMPARE(b.differencesFrom(b.expectedImage(firmware(1), m_dir->filePath("v1.hex"))), 0);
}

void IncrementalReloadTest::twoSavesStartOneReloadAfterTheSizeSettles()
{
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));
    const QByteArray text = firmware(2);

    // The first save stops half way (a linker still writing); the second, 200 ms later,
    // completes the file. Its change notice arrives while the first is being handled, through
    // the watcher and once more directly (as from a dialog's event loop).
    QVERIFY(b.saveAndNotice(hexPath(), text.left(text.size() / 2)));
    qint64 secondSaveNs = -1;
    // The callback runs 200 ms after scheduling on the virtual clock, while the reload is still
    // waiting for the half-written file's size to settle.
    b.timers.after(200, [&] {
        save(hexPath(), text);
        secondSaveNs = b.rig.clock.nowNs();
        // This second notice for the same change must not start another reload; timesShown checks
        // that.
        b.reload.modifiedFile(hexPath());
    });
    b.timers.runAll();

    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    QCOMPARE(b.timesShown(Bootloading), 1);
    QCOMPARE(b.erasedBlocks(), (QList<quint32>{0x800, 0x1C00, b.entryBlock()}));
    QVERIFY(secondSaveNs >= 0);
    const qint64 firstRequest = b.firstRequestNs();
    // The settle wait restarts when the size changes, so it counts from the second save. For a
    // second save at time t, the first request must come at t+500 ms or later.
    QVERIFY2(firstRequest >= secondSaveNs + 500 * Ms,
             qPrintable(QStringLiteral("wrote %1 ms after the second save")
                            .arg((firstRequest - secondSaveNs) / Ms)));
    // The looks come every 100 ms: the wait ends within one look of the 500 ms.
    QVERIFY(firstRequest < secondSaveNs + 700 * Ms);
    QCOMPARE(b.differencesFrom(b.expectedImage(text, m_dir->filePath("v2.hex"))), 0);
    // Nothing further pending: no second reload.
    QVERIFY(b.timers.idle());
    QVERIFY(!b.reload.reloading());
}

void IncrementalReloadTest::saveDuringTheWriteIsWrittenAfterIt()
{
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));
    b.window.m_runMode = true;

    // The next save lands while the first change is being written, after its file was read.
    bool savedDuringWrite = false;
    // The save is done from the writer's Progress signal, so it lands in the middle of the write,
    // after the reload has read version 2.
    QObject::connect(&b.rig.session.writer(), &DeviceWriter::Progress, [&] {
        if (!savedDuringWrite && b.reload.reloading()) {
            savedDuringWrite = true;
            // Version 3 adds a record at 0x3000, which changes the file's size as well as its
            // content.
            save(hexPath(), firmware(3));
        }
    });
    QVERIFY(b.saveAndNotice(hexPath(), firmware(2)));
    b.timers.runAll();

    QVERIFY(savedDuringWrite);
    QVERIFY(!b.reload.reloading());
    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    QCOMPARE(b.differencesFrom(b.expectedImage(firmware(3), m_dir->filePath("v3.hex"))), 0);
    // The block at 0x3000 is blank in version 2, so it can only have been erased by a second pass
    // that wrote version 3.
    QVERIFY(b.erasedBlocks().contains(ThirdChange));
    // One "Bootloading..." until the marker holds the last save; only then the success.
    QCOMPARE(b.timesShown(Bootloading), 1);
    QCOMPARE(b.window.title(), versionedToolTitle());
    const QStringList &statuses = b.rig.person.statuses;
    // The success status comes exactly once, after the last save has been written, not once per
    // pass.
    QCOMPARE(std::count_if(statuses.begin(), statuses.end(),
                           [](const QString &s) { return s.startsWith(u"Update success ("); }),
             1);
    QVERIFY(b.rig.person.lastStatus().startsWith(u"Update success ("));
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

void IncrementalReloadTest::fileBackAfterItWasGoneIsWatchedAgain()
{
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));

    // Deleted, and written again only after the reload gave it up for gone.
    QVERIFY(QFile::remove(hexPath()));
    QVERIFY(QTest::qWaitFor([&] { return b.reload.reloading(); }));
    b.timers.runAll();
    QCOMPARE(b.reload.lastOutcome(), Outcome::FileGone);
    // A missing file must end with FileGone before anything is sent to the marker.
    QVERIFY(b.rig.requests(BootPacket::EraseFlash).isEmpty());

    // The new file at the same path must be noticed again, so the watch was kept or set up again
    // after the file went away.
    QVERIFY(b.saveAndNotice(hexPath(), firmware(2)));
    b.timers.runAll();
    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    QCOMPARE(b.erasedBlocks(), (QList<quint32>{0x800, 0x1C00, b.entryBlock()}));
    QCOMPARE(b.differencesFrom(b.expectedImage(firmware(2), m_dir->filePath("v2.hex"))), 0);
}

void IncrementalReloadTest::changeWaitsForTheRunningOperation_data()
{
    QTest::addColumn<int>("holdFromMs");
    QTest::addColumn<int>("releaseAtMs");
    // -1 means the busy guard is taken before the save. 300 means it is taken while the 500 ms
    // settle wait is still running.
    QTest::newRow("busy when the change arrives") << -1 << 1000;
    QTest::newRow("busy when the size has settled") << 300 << 2000;
}

void IncrementalReloadTest::changeWaitsForTheRunningOperation()
{
    QFETCH(int, holdFromMs);
    QFETCH(int, releaseAtMs);
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));

    // The guard is held in an optional so that the timer callback can take it later and release it
    // by resetting it.
    std::optional<MarkerSession::BusyGuard> hold;
    if (holdFromMs < 0)
        hold.emplace(b.rig.session.holdBusy());
    else
        b.timers.after(holdFromMs, [&] { hold.emplace(b.rig.session.holdBusy()); });
    qint64 releasedNs = -1;
    b.timers.after(releaseAtMs, [&] {
        // When the guard is released, it must still be held and nothing may have been sent on the
        // line yet, so the reload was waiting for it.
        QVERIFY(hold && *hold);
        QVERIFY(b.rig.line->events().isEmpty());
        releasedNs = b.rig.clock.nowNs();
        hold.reset();
    });
    QVERIFY(b.saveAndNotice(hexPath(), firmware(2)));
    b.timers.runAll();

    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    QVERIFY(releasedNs >= 0);
    QVERIFY(b.firstRequestNs() >= releasedNs);
    if (holdFromMs < 0)
        QVERIFY(b.titleShownNs(Bootloading) >= releasedNs);
    QCOMPARE(b.erasedBlocks(), (QList<quint32>{0x800, 0x1C00, b.entryBlock()}));
    QCOMPARE(b.differencesFrom(b.expectedImage(firmware(2), m_dir->filePath("v2.hex"))), 0);
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

void IncrementalReloadTest::reloadWhileDisconnected_data()
{
    QTest::addColumn<bool>("markerAnswers");
    QTest::newRow("connects first") << true;
    QTest::newRow("still not connected: held in reset") << false;
}

void IncrementalReloadTest::reloadWhileDisconnected()
{
    QFETCH(bool, markerAnswers);
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));
    // The file is installed while connected, then the workflow is put in the disconnected state,
    // so the reload has to connect first.
    b.workflow.enterDisconnectedState();
    if (!markerAnswers) {
        SimFaults silent;
        // With the silentStx fault set, this row expects the connection attempt to fail.
        silent.silentStx = 1'000'000;
        b.rig.marker.setFaults(silent);
    }
    b.rig.line->clearEvents();
    // The snapshot lets the held-in-reset row prove that the marker's memory was not changed at
    // all.
    const MemorySnapshot before(b.rig.marker);

    QVERIFY(b.saveAndNotice(hexPath(), firmware(2)));
    b.timers.runAll();

    QCOMPARE(b.workflow.state().connected, markerAnswers);
    if (markerAnswers) {
        QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
        QCOMPARE(b.erasedBlocks(), (QList<quint32>{0x800, 0x1C00, b.entryBlock()}));
        QCOMPARE(b.differencesFrom(b.expectedImage(firmware(2), m_dir->filePath("v2.hex"))), 0);
        QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
        return;
    }
    // When the connection cannot be made, the reload ends with HeldInReset: nothing is erased or
    // written, the link stays open, and the status asks for a power cycle.
    QCOMPARE(b.reload.lastOutcome(), Outcome::HeldInReset);
    QVERIFY(b.rig.requests(BootPacket::EraseFlash).isEmpty());
    QVERIFY(b.rig.requests(BootPacket::WriteFlash).isEmpty());
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    QCOMPARE(b.rig.person.lastStatus(),
             QStringLiteral("BREAK asserted. Power cycle/reset device to force bootloader entry."));
    QVERIFY(b.rig.link.isOpen());
    bool breakOn = false;
    // Only the last Break event counts, so break must still be asserted at the end.
    for (const SimSerialLine::LineEvent &e : b.rig.line->events()) {
        if (e.kind == SimSerialLine::LineEvent::Break)
            breakOn = e.on;
    }
    QVERIFY(breakOn);
}

void IncrementalReloadTest::fileThatCannotBeWrittenLeavesTheMarkerAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("statusStart");
    QTest::addColumn<bool>("versionedTitle");
    // Only a file that is gone is dropped without a status and with the title put back; each of
    // the other rows leaves a status, and the reload leaves the title it found.
    QTest::newRow("file gone") << "remove" << int(Outcome::FileGone) << QString() << true;
    QTest::newRow("file unreadable") << "directory" << int(Outcome::FileUnreadable)
                                     << QStringLiteral("Could not open file: ") << false;
    QTest::newRow("save cut off in a record") << "cut" << int(Outcome::ImportFailed)
                                              << QStringLiteral("Failed to import: ") << false;
    QTest::newRow("person keeps the settings") << "no" << int(Outcome::Cancelled)
                                               << QStringLiteral("Flash canceled by user") << false;
}

void IncrementalReloadTest::fileThatCannotBeWrittenLeavesTheMarkerAlone()
{
    QFETCH(QString, change);
    QFETCH(int, outcome);
    QFETCH(QString, statusStart);
    QFETCH(bool, versionedTitle);
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));
    // A title of "before" shows whether the reload changed the title at all.
    b.window.setTitle(QStringLiteral("before"));
    const MemorySnapshot before(b.rig.marker);
    // The session's device image is copied so that it can be compared afterwards with what the
    // marker holds.
    const MemoryImage imageBefore(b.rig.session.deviceImage());

    if (change == u"remove" || change == u"directory") {
        QVERIFY(QFile::remove(hexPath()));
        // A directory at the file's path keeps the watched path present but makes it impossible to
        // open as a file.
        if (change == u"directory")
            QVERIFY(QDir().mkdir(hexPath()));
        QVERIFY(QTest::qWaitFor([&] { return b.reload.reloading(); }));
    } else if (change == u"cut") {
        const QByteArray text = firmware(2);
        // The text is cut five bytes before the first newline at or after offset 200, so the file
        // ends in the middle of a record and the import fails.
        QVERIFY(b.saveAndNotice(hexPath(), text.left(text.indexOf('\n', 200) - 5)));
    } else {
        // The answer No is given to the settings question that every update asks, which cancels
        // before anything is written.
        b.rig.person.answers.enqueue(PersonInterface::No);
        QVERIFY(b.saveAndNotice(hexPath(), firmware(2)));
    }
    b.timers.runAll();

    QCOMPARE(int(b.reload.lastOutcome()), outcome);
    // In every row, nothing may be sent to flash or EEPROM and the marker must stay connected.
    QVERIFY(b.rig.requests(BootPacket::EraseFlash).isEmpty());
    QVERIFY(b.rig.requests(BootPacket::WriteFlash).isEmpty());
    QVERIFY(b.rig.requests(BootPacket::WriteEeprom).isEmpty());
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    // The device image still says what the marker holds.
    QVERIFY(std::equal(imageBefore.program(), imageBefore.program() + MemoryImage::ProgramWords,
                       b.rig.session.deviceImage().program()));
    if (statusStart.isEmpty())
        QVERIFY(b.rig.person.statuses.isEmpty());
    else
        QVERIFY2(b.rig.person.lastStatus().startsWith(statusStart),
                 qPrintable(b.rig.person.lastStatus()));
    if (change == u"directory")
        QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Could not open file: ") + hexPath());
    QCOMPARE(b.window.title(), versionedTitle ? versionedToolTitle() : QStringLiteral("before"));
    QVERIFY(b.workflow.state().connected);
}

void IncrementalReloadTest::configurationOnlyWhenTheFileHasOne_data()
{
    QTest::addColumn<bool>("withConfig");
    QTest::newRow("file with configuration") << true;
    QTest::newRow("file without configuration") << false;
}

void IncrementalReloadTest::configurationOnlyWhenTheFileHasOne()
{
    QFETCH(bool, withConfig);
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1, withConfig));
    QVERIFY(b.install(hexPath()));
    // The option to write the configuration is turned on before the change, so the file's content
    // alone decides whether WriteConfig is sent.
    b.rig.session.writeOptions().writeConfig = true;
    const QByteArray configBefore = b.rig.marker.memory().config();

    QVERIFY(b.saveAndNotice(hexPath(), firmware(2, withConfig)));
    b.timers.runAll();

    // The check afterwards does not hold the marker's own configuration against the file.
    QCOMPARE(b.reload.lastOutcome(), Outcome::Updated);
    // A WriteConfig request is expected only when the file has configuration bytes; without them,
    // the marker keeps the configuration it had.
    QCOMPARE(b.rig.requests(BootPacket::WriteConfig).isEmpty(), !withConfig);
    QCOMPARE(b.rig.marker.memory().config(), withConfig ? Configuration : configBefore);
    // The reload must leave the write-configuration option on, both in the session's options and
    // in the writer's planner.
    QVERIFY(b.rig.session.writeOptions().writeConfig);
    QVERIFY(b.rig.session.writer().planner().writeConfig());
    QCOMPARE(b.differencesFrom(b.expectedImage(firmware(2, withConfig), m_dir->filePath("v2.hex"))),
             0);
}

void IncrementalReloadTest::forgettingTheFileStopsWatching()
{
    Bench b(m_dir->filePath(QStringLiteral("store.ini")));
    save(hexPath(), firmware(1));
    QVERIFY(b.install(hexPath()));
    const MemorySnapshot before(b.rig.marker);
    // A status set before forgetFile, so the empty last status afterwards shows that forgetting
    // also cleared it.
    b.rig.person.status(QStringLiteral("something shown"));

    // "&New" while a change waits for the file to settle: that reload is dropped too.
    QVERIFY(b.saveAndNotice(hexPath(), firmware(2)));
    // forgetFile is called while the change is still waiting for the size to settle, so the
    // pending reload is dropped as well.
    b.reload.forgetFile();
    b.timers.runAll();
    QVERIFY(!b.reload.reloading());
    QVERIFY(!b.reload.watching());
    QVERIFY(b.reload.watchedPath().isEmpty());
    // After forgetFile, the window shows toolTitle() instead of the versioned title, and the
    // session holds no program data.
    QCOMPARE(b.window.title(), toolTitle());
    QCOMPARE(b.rig.person.lastStatus(), QString());
    QVERIFY(!b.rig.session.deviceImage().hasProgramData());

    // Later changes start nothing: once a watcher of the test's own has seen the change, the
    // reload's would have seen it too.
    QFileSystemWatcher probe({hexPath()});
    QSignalSpy seen(&probe, &QFileSystemWatcher::fileChanged);
    save(hexPath(), firmware(1));
    QVERIFY(seen.wait());
    b.timers.runAll();
    QVERIFY(!b.reload.reloading());
    // The dropped reload left no outcome, and the later save started nothing: no line events and
    // no change to the marker.
    QCOMPARE(b.reload.lastOutcome(), Outcome::None);
    QVERIFY(b.rig.line->events().isEmpty());
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
}

// The tests run under a QCoreApplication without a GUI. The moc include below is needed because
// the Q_OBJECT test class is declared in this file.
QTEST_GUILESS_MAIN(IncrementalReloadTest)
#include "tst_incrementalreload.moc"
