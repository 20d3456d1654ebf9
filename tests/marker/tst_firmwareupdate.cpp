#include "connectionworkflow.h"
#include "devicewriter.h"
#include "firmwarecodec.h"
#include "firmwareentry.h"
#include "firmwareupdate.h"
#include "hexwriter.h"
#include "logcapture.h"
#include "heximportstep.h"
#include "markersettingsmodel.h"
#include "recentfiles.h"
#include "memorysnapshot.h"
#include "updaterig.h"
#include "simrig.h"
#include "supportsite.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The HEX import step and the firmware update against the simulated marker's board.
class FirmwareUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fullUpdate_data();
    void fullUpdate();
    void oldFirmwareWhereTheNewIsBlankGoesWithTheWrite();
    void defaultSettingsWriteOnlyWhatDiffers_data();
    void defaultSettingsWriteOnlyWhatDiffers();
    void entryIsErasedFirstAndWrittenLast();
    void updateStoppedMidwayLeavesNoCompleteFirmware_data();
    void updateStoppedMidwayLeavesNoCompleteFirmware();
    void portGoneBeforeTheEraseLeavesTheFirmwareWhole();
    void updateRidesOutAStall_data();
    void updateRidesOutAStall();
    void stopsBeforeWriting_data();
    void stopsBeforeWriting();
    void refusedFileLeavesTheMarkerAlone_data();
    void refusedFileLeavesTheMarkerAlone();
    void unwritableTemporaryFolderIsNamed();
    void refusedWhileBusy();
    void previousImageWritesOnlyChangedBlocks();
    void writeFlashClear_data();
    void writeFlashClear();
    void configurationPageKeepsItsApplicationWords();
    void verifyFindingsAreRepaired_data();
    void verifyFindingsAreRepaired();
    void reconnectWithoutAnAnswerIsNoSuccess();

    void importFailures_data();
    void importFailures();
    void configBitsWarning_data();
    void configBitsWarning();
    void resetVector_data();
    void resetVector();
    void recentFileListRules_data();
    void recentFileListRules();
    void recentFileListKeepsPersonsFilesOnly();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    // The HEX text written and encoded as a firmware file; its path, empty on failure.
    QString firmwareFile(const QByteArray &hexText) const
    {
        const QString hex = writeFile(QStringLiteral("firmware.hex"), hexText);
        const QString tff = path(QStringLiteral("firmware.tff"));
        return FirmwareCodec().encodeFile(hex, tff) == 0 ? tff : QString();
    }
    // The update's own temporary folders go here, so a test sees what is left behind.
    QString workRoot() const { return path(QStringLiteral("tmp")); }
    // The index, among a whole update's requests on a clean line, of its last flash write:
    // the firmware's entry. 0 when the update failed.
    int entryWriteRequest(const QString &tff);

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedTmpDir;
};

namespace {

// Where the board's bootloader starts, as it reports itself.
quint32 bootloaderStart()
{
    return SimDevice::markerBoard().bootloader.start;
}

constexpr quint32 ProgramStart = 0x200;
constexpr int ProgramBytes = 0x2000;
constexpr quint32 EepromBase = 0xF00000;
constexpr quint32 ConfigBase = 0x300000;

QByteArray programBytes(int count, int seed = 0)
{
    QByteArray bytes(count, 0);
    for (int i = 0; i < count; ++i)
        bytes[i] = char((i * 37 + seed * 11 + 5) & 0xFF);
    return bytes;
}

QByteArray eepromDefaults()
{
    QByteArray bytes(48, 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i + 1);
    return bytes;
}

// A two-word jump to the byte address target, as the board's GOTO is encoded.
QByteArray gotoBytes(quint32 target)
{
    const quint32 word = target / 2;
    const quint16 first = quint16(0xEF00 | (word & 0xFF));
    const quint16 second = quint16(0xF000 | ((word >> 8) & 0xFFF));
    QByteArray b;
    b.append(char(first & 0xFF)).append(char(first >> 8));
    b.append(char(second & 0xFF)).append(char(second >> 8));
    return b;
}

// A firmware for the board: a jump to its code, the code, default settings and configuration.
QList<HexWriter::Run> sampleFirmware()
{
    return {{0x0000, gotoBytes(ProgramStart)},
            {ProgramStart, programBytes(ProgramBytes)},
            {ConfigBase, QByteArray::fromHex("00C80F1E00810085000FC00FE00F")},
            {EepromBase, eepromDefaults()}};
}

// HEX text scrambled line by line the way firmware files are made, with no check of its
// records: for files with faults the encoder would refuse.
QByteArray scrambledLines(const QByteArray &hex)
{
    QByteArray out;
    for (const QByteArray &line : hex.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line == ":00000001FF") {
            out += line + '\n';
            continue;
        }
        out += ':';
        for (qsizetype i = 1; i + 1 < line.size(); i += 2)
            out += FirmwareCodec::scramblePair(QString::fromLatin1(line.mid(i, 2))).toLatin1();
        out += '\n';
    }
    return out;
}

// The marker's board, connected through the window's connection workflow, with the update.
struct Bench : UpdateRig
{
    using UpdateRig::UpdateRig;

    bool connect()
    {
        const bool ok = workflow.connect() == Result::Success;
        rig.person.boxes.clear();
        rig.person.statuses.clear();
        rig.line->clearEvents();
        return ok;
    }
    QStringList boxTitles() const
    {
        QStringList titles;
        for (const ScriptedPerson::Box &b : rig.person.boxes)
            titles.append(b.title);
        return titles;
    }
    quint32 simWord(quint32 address) const { return rig.simWord(address); }
};

const QString FlashError1 = QStringLiteral("Flash Error 1, Please reconnect Tessary to PC and try again.");
const QString FlashError2 = QStringLiteral("Flash Error 2, Please reconnect Tessary to PC and try again.");
const QString InAuthentic = QStringLiteral("Could not read file. File may be corrupted or in-authentic.");

} // namespace

int FirmwareUpdateTest::entryWriteRequest(const QString &tff)
{
    Bench whole(path(QStringLiteral("whole.ini")));
    whole.rig.person.fileNames.enqueue(tff);
    if (!whole.connect() || whole.update.updateFirmware() != Result::Success)
        return 0;
    const QList<QByteArray> requests = whole.rig.requests();
    int entryWrite = 0;
    for (int i = 0; i < requests.size(); ++i) {
        if (quint8(requests[i].at(0)) == BootPacket::WriteFlash)
            entryWrite = i;
    }
    return entryWrite;
}

void FirmwareUpdateTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(workRoot()));
    m_savedTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", workRoot().toLocal8Bit());
}

void FirmwareUpdateTest::cleanup()
{
    qputenv("TMPDIR", m_savedTmpDir);
    m_dir.reset();
}

QString FirmwareUpdateTest::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return file.fileName();
}

void FirmwareUpdateTest::fullUpdate_data()
{
    QTest::addColumn<bool>("dataInBootloader");
    QTest::addColumn<bool>("writeEeprom");
    QTest::addColumn<bool>("fileGivesSettings");
    QTest::newRow("firmware") << false << true << true;
    QTest::newRow("firmware reaching into the bootloader") << true << true << true;
    // Without the EEPROM option nobody is asked about the settings, and they stay.
    QTest::newRow("settings kept") << false << false << true;
    // A plain compiler HEX has no EEPROM records: the settings and boot screen stay, and the
    // person is told so instead of being asked.
    QTest::newRow("file without settings") << false << true << false;
}

void FirmwareUpdateTest::fullUpdate()
{
    QFETCH(bool, dataInBootloader);
    QFETCH(bool, writeEeprom);
    QFETCH(bool, fileGivesSettings);
    QList<HexWriter::Run> runs = sampleFirmware();
    if (!fileGivesSettings)
        runs.removeLast();
    if (dataInBootloader)
        runs.append({bootloaderStart(), programBytes(0x400, 3)});
    const QString tff = firmwareFile(HexWriter::file(runs));
    QVERIFY(!tff.isEmpty());

    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    b.rig.session.writeOptions().writeEeprom = writeEeprom;
    const MemorySnapshot before(b.rig.marker);
    b.rig.person.fileNames.enqueue(tff);

    QCOMPARE(b.update.updateFirmware(), Result::Success);

    QCOMPARE(b.rig.person.fileDialogs, QStringList{QStringLiteral("Open Tessary Firmware File")});
    QStringList expectedBoxes = !writeEeprom ? QStringList{QStringLiteral("Reconnecting...")}
        : fileGivesSettings
            ? QStringList{QStringLiteral("Default Settings..."), QStringLiteral("Reconnecting...")}
            : QStringList{QStringLiteral("Settings Kept"), QStringLiteral("Reconnecting...")};
    // The part of the file that no write reaches is named before anything is asked.
    if (dataInBootloader)
        expectedBoxes.prepend(QStringLiteral("Firmware Data Not Written"));
    QCOMPARE(b.boxTitles().mid(0, expectedBoxes.size()), expectedBoxes);
    QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Flash successful")));
    QVERIFY(b.workflow.state().connected);
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));

    // Address 0 enters the bootloader; the firmware's own jump sits right below it.
    const QByteArray jump = gotoBytes(ProgramStart);
    QCOMPARE(b.simWord(bootloaderStart() - 4), quint32(quint8(jump[0]) | quint8(jump[1]) << 8));
    QCOMPARE(b.simWord(bootloaderStart() - 2), quint32(quint8(jump[2]) | quint8(jump[3]) << 8));
    const quint32 entry[] = {b.simWord(0), b.simWord(2), b.simWord(4), b.simWord(6)};
    QVERIFY(b.rig.profile.resetVectorJumpsToBootloader(entry));
    // Every other word below the bootloader is the firmware's or blank; the bootloader's own
    // region is as it was.
    const QByteArray code = programBytes(ProgramBytes);
    const MemorySnapshot after(b.rig.marker);
    for (quint32 a = 4; a < b.rig.profile.endFlash; a += 2) {
        const quint32 index = a / 2;
        if (a >= bootloaderStart()) {
            QCOMPARE(after.program[index], before.program[index]);
            continue;
        }
        if (a >= bootloaderStart() - 4)
            continue;
        quint32 expected = 0xFFFF;
        if (a >= ProgramStart && a < ProgramStart + ProgramBytes) {
            const int at = int(a - ProgramStart);
            expected = quint8(code[at]) | quint8(code[at + 1]) << 8;
        }
        if (b.simWord(a) != expected)
            QFAIL(qPrintable(QStringLiteral("word at %1 is %2, expected %3")
                                 .arg(a, 0, 16).arg(b.simWord(a), 0, 16).arg(expected, 0, 16)));
    }
    if (writeEeprom && fileGivesSettings) {
        // The firmware's defaults over the marker's EEPROM: what the file does not give stays.
        QByteArray expected = eepromDefaults();
        expected += before.eeprom.mid(expected.size());
        QCOMPARE(after.eeprom, expected);
    } else {
        QCOMPARE(after.eeprom, before.eeprom);
    }
    // Write Config is off: the configuration bytes stay the marker's.
    QCOMPARE(after.config, before.config);
    // The plain firmware was never left lying around.
    QVERIFY(QDir(workRoot()).isEmpty());
}

// WriteEeprom requests as (EEPROM offset, bytes).
using EepromWrites = QList<std::pair<int, int>>;

void FirmwareUpdateTest::defaultSettingsWriteOnlyWhatDiffers_data()
{
    // EEPROM offsets the marker holds differently from the file's defaults, and the
    // WriteEeprom requests (offset, bytes) the update then sends.
    QTest::addColumn<QList<int>>("differing");
    QTest::addColumn<EepromWrites>("writes");

    QTest::newRow("the marker holds the defaults") << QList<int>{} << EepromWrites{};
    QTest::newRow("two bytes far apart: two runs")
        << QList<int>{3, 40} << EepromWrites{{3, 1}, {40, 1}};
    QTest::newRow("two bytes close together: one run") << QList<int>{3, 10} << EepromWrites{{3, 8}};
    QTest::newRow("the first and the last byte the file gives")
        << QList<int>{0, 47} << EepromWrites{{0, 1}, {47, 1}};
}

// The defaults reach only the bytes where the marker's EEPROM, as read at connect, differs;
// each run written is read back before the reconnect, and the marker ends up holding the
// defaults either way.
void FirmwareUpdateTest::defaultSettingsWriteOnlyWhatDiffers()
{
    QFETCH(QList<int>, differing);
    QFETCH(EepromWrites, writes);
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QByteArray &eeprom = b.rig.marker.memory().eeprom();
    eeprom.replace(0, eepromDefaults().size(), eepromDefaults());
    for (const int offset : differing)
        eeprom[offset] = char(~eeprom.at(offset));
    QVERIFY(b.connect());
    b.rig.session.writeOptions().writeEeprom = true;
    QByteArray expected = eepromDefaults();
    expected += eeprom.mid(expected.size());

    QCOMPARE(b.update.updateFirmware(tff), Result::Success);
    EepromWrites sent;
    for (const QByteArray &request : b.rig.requests(BootPacket::WriteEeprom))
        sent.append({int(SimRig::addressOf(request) - EepromBase), int(SimRig::count16Of(request))});
    QCOMPARE(sent, writes);
    QCOMPARE(eeprom, expected);
    // Each run is read back on its own; then the reconnect reads all of it, in requests that
    // grow from the smallest size again.
    const QList<QByteArray> reads = b.rig.requests(BootPacket::ReadEeprom);
    for (qsizetype i = 0; i < writes.size(); ++i) {
        QCOMPARE(int(SimRig::addressOf(reads.at(i)) - EepromBase), writes.at(i).first);
        QCOMPARE(int(SimRig::count16Of(reads.at(i))), writes.at(i).second);
    }
    int reconnectRead = 0;
    for (qsizetype i = writes.size(); i < reads.size(); ++i) {
        QCOMPARE(int(SimRig::addressOf(reads.at(i)) - EepromBase), reconnectRead);
        reconnectRead += int(SimRig::count16Of(reads.at(i)));
    }
    QCOMPARE(reconnectRead, int(MemoryImage::EepromBytes));
}

// The marker's old firmware has data in blocks that the new one leaves blank, up to the
// bootloader: the write clears them itself, so the first verify finds the marker equal to
// the image and no repair round follows.
void FirmwareUpdateTest::oldFirmwareWhereTheNewIsBlankGoesWithTheWrite()
{
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const quint32 stale[] = {0x3000, 0x8000, bootloaderStart() - 0x400};
    SimMemory &m = b.rig.marker.memory();
    for (const quint32 a : stale)
        m.setProgramWord(quint32(m.programIndex(a)), 0x1234);
    b.rig.person.fileNames.enqueue(tff);

    QCOMPARE(b.update.updateFirmware(), Result::Success);

    const MemoryImage &image = b.rig.session.deviceImage();
    for (quint32 a = 0; a < bootloaderStart(); a += 2) {
        const quint32 expected = image.programWord(b.rig.profile.wordIndex(a)) & 0xFFFF;
        if (b.simWord(a) != expected)
            QFAIL(qPrintable(QStringLiteral("word at %1 is %2, expected %3")
                                 .arg(a, 0, 16).arg(b.simWord(a), 0, 16).arg(expected, 0, 16)));
    }
    const QList<QByteArray> requests = b.rig.requests();
    QList<int> commands;
    for (const QByteArray &r : requests)
        commands.append(quint8(r.at(0)));
    // One verify of everything, then the firmware's entry written and its block checked: no
    // repair round between them.
    const qsizetype entryWrite = commands.lastIndexOf(BootPacket::WriteFlash);
    quint32 verifiedBlocks = 0;
    quint32 entryBlocks = 0;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (commands[i] == BootPacket::ReadFlashCrc)
            (i < entryWrite ? verifiedBlocks : entryBlocks) += SimRig::count16Of(requests[i]);
    }
    QCOMPARE(verifiedBlocks, bootloaderStart() / b.rig.profile.eraseBlockSize);
    QCOMPARE(entryBlocks, 1u);
    const QList<int> afterVerify = commands.mid(commands.indexOf(BootPacket::ReadFlashCrc) + 1);
    QVERIFY(!afterVerify.contains(BootPacket::EraseFlash));
    QCOMPARE(afterVerify.count(BootPacket::WriteFlash), 1);
    // Every block below the bootloader erased once, in requests of whole runs, and the
    // firmware's entry block once more, first.
    quint32 erasedBlocks = 0;
    for (const QByteArray &erase : b.rig.requests(BootPacket::EraseFlash))
        erasedBlocks += SimRig::count8Of(erase);
    QCOMPARE(erasedBlocks, bootloaderStart() / b.rig.profile.eraseBlockSize + 1);
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

// The firmware's entry is the update's commit mark: its erase block is the first thing erased
// and its write block the last thing written, after everything else verified.
void FirmwareUpdateTest::entryIsErasedFirstAndWrittenLast()
{
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    b.rig.person.fileNames.enqueue(tff);
    QCOMPARE(b.update.updateFirmware(), Result::Success);

    const MemoryRange entry = FirmwareEntry::writeBlock(b.rig.profile);
    const MemoryRange entryBlock = FirmwareEntry::eraseBlock(b.rig.profile);
    QCOMPARE(entry, MemoryRange({bootloaderStart() - b.rig.profile.writeBlockSize, bootloaderStart()}));
    const QList<QByteArray> erases = b.rig.requests(BootPacket::EraseFlash);
    QVERIFY(!erases.isEmpty());
    QCOMPARE(SimRig::addressOf(erases.first()), entryBlock.start);
    QList<int> commands;
    for (const QByteArray &r : b.rig.requests())
        commands.append(quint8(r.at(0)));
    const QList<QByteArray> writes = b.rig.requests(BootPacket::WriteFlash);
    QCOMPARE(SimRig::addressOf(writes.last()), entry.start);
    for (const QByteArray &w : writes.mid(0, writes.size() - 1))
        QVERIFY2(!entry.contains(SimRig::addressOf(w)), qPrintable(QString::number(SimRig::addressOf(w), 16)));
    // A verify of everything came before the entry was written.
    const qsizetype entryWrite = commands.lastIndexOf(BootPacket::WriteFlash);
    QVERIFY(commands.mid(0, entryWrite).contains(BootPacket::ReadFlashCrc));
    QVERIFY(b.workflow.state().firmwareComplete);
}

void FirmwareUpdateTest::updateStoppedMidwayLeavesNoCompleteFirmware_data()
{
    // Where the bootloader stops answering, counted in the requests of a whole update: the
    // entry's erase answered and nothing more, half of them, all but the entry's write.
    QTest::addColumn<int>("eighths");
    QTest::newRow("right after the entry's erase") << 0;
    QTest::newRow("while writing") << 4;
    QTest::newRow("at the entry's write") << 8;
}

// Whatever stops an update after the entry was erased, the marker reconnects as holding no
// complete firmware, and the EEPROM's version is not shown as the firmware's.
void FirmwareUpdateTest::updateStoppedMidwayLeavesNoCompleteFirmware()
{
    QFETCH(int, eighths);
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    // A whole update first, to count its requests up to the entry's write.
    const int entryWrite = entryWriteRequest(tff);
    QVERIFY(entryWrite > 8);
    const int answered = eighths == 0 ? 1 : eighths == 8 ? entryWrite : entryWrite * eighths / 8;

    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    SimFaults faults;
    faults.stallAfter = int(b.rig.marker.engine().stats().requests) + answered;
    faults.stallForGood = true; // no reset brings it back
    b.rig.marker.setFaults(faults);
    b.rig.person.fileNames.enqueue(tff);

    QCOMPARE(b.update.runAction(), Result::UpdateFailed);
    QCOMPARE(b.rig.person.lastStatus(), FirmwareEntry::incompleteText());
    QCOMPARE(b.boxTitles().last(), QStringLiteral("No Complete Firmware"));
    // A failure on the line: the action's disconnect step, the person connects anew.
    QVERIFY(!b.workflow.state().connected);

    b.rig.marker.setFaults({});
    b.rig.person.statuses.clear();
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(!b.workflow.state().firmwareComplete);
    QCOMPARE(b.rig.person.lastStatus(), FirmwareEntry::incompleteText());
    for (const QString &status : b.rig.person.statuses)
        QVERIFY2(!status.startsWith(QStringLiteral("Tessary has sucessfully connected")), qPrintable(status));
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

// The adapter gone before the update sent anything: the entry was never erased, so the words
// must not say the firmware is incomplete (a reconnect finds it whole).
void FirmwareUpdateTest::portGoneBeforeTheEraseLeavesTheFirmwareWhole()
{
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const MemorySnapshot before(b.rig.marker);
    b.rig.person.fileNames.enqueue(firmwareFile(HexWriter::file(sampleFirmware())));
    b.rig.line->pullCableAfterWrites(0);

    QCOMPARE(b.update.updateFirmware(), Result::UpdateFailed);
    QVERIFY(!b.rig.person.statuses.contains(FirmwareEntry::incompleteText()));
    QVERIFY(!b.boxTitles().contains(QStringLiteral("No Complete Firmware")));
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
}

void FirmwareUpdateTest::updateRidesOutAStall_data()
{
    updateStoppedMidwayLeavesNoCompleteFirmware_data();
}

// The same stalls, cured by a reset: the update resets the bootloader, goes on from the first
// write block not yet confirmed, and ends with the firmware whole, verified and entered last,
// no word programmed twice without an erase between.
void FirmwareUpdateTest::updateRidesOutAStall()
{
    QFETCH(int, eighths);
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    const int entryWrite = entryWriteRequest(tff);
    QVERIFY(entryWrite > 8);
    const int answered = eighths == 0 ? 1 : eighths == 8 ? entryWrite : entryWrite * eighths / 8;

    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    SimFaults faults;
    faults.stallAfter = int(b.rig.marker.engine().stats().requests) + answered;
    b.rig.marker.setFaults(faults);
    b.rig.person.fileNames.enqueue(tff);
    LogCapture log;

    QCOMPARE(b.update.runAction(), Result::Success);
    QVERIFY(log.texts.contains(QStringLiteral("The bootloader answers again after the reset.")));
    QVERIFY(b.workflow.state().firmwareComplete);
    QCOMPARE(b.rig.marker.memory().programmedWithoutErase(), quint64(0));
    const MemoryImage &image = b.rig.session.deviceImage();
    for (quint32 a = 0; a < bootloaderStart(); a += 2) {
        const quint32 expected = image.programWord(b.rig.profile.wordIndex(a)) & 0xFFFF;
        if (b.simWord(a) != expected)
            QFAIL(qPrintable(QStringLiteral("word at %1 is %2, expected %3")
                                 .arg(a, 0, 16).arg(b.simWord(a), 0, 16).arg(expected, 0, 16)));
    }
    // The entry is still the last write of program memory.
    const QList<QByteArray> writes = b.rig.requests(BootPacket::WriteFlash);
    QCOMPARE(SimRig::addressOf(writes.last()), FirmwareEntry::writeBlock(b.rig.profile).start);
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

void FirmwareUpdateTest::stopsBeforeWriting_data()
{
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("file dialog cancelled")
        << false << QStringLiteral("No file was chosen, flash canceled") << QStringList{};
    QTest::newRow("settings question answered No")
        << true << QStringLiteral("Flash canceled by user")
        << QStringList{QStringLiteral("Default Settings...")};
}

void FirmwareUpdateTest::stopsBeforeWriting()
{
    QFETCH(bool, chooseFile);
    QFETCH(QString, status);
    QFETCH(QStringList, boxes);
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());

    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const MemorySnapshot before(b.rig.marker);
    if (chooseFile)
        b.rig.person.fileNames.enqueue(tff);
    b.rig.person.answers.enqueue(PersonInterface::No);

    QCOMPARE(b.update.runAction(), Result::Success);
    QCOMPARE(b.rig.person.lastStatus(), status);
    QCOMPARE(b.boxTitles(), boxes);
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    // Nothing but the connection's own traffic: not one request went out.
    QVERIFY(b.rig.requests().isEmpty());
    QVERIFY(b.workflow.state().connected);
    QVERIFY(QDir(workRoot()).isEmpty());
}

void FirmwareUpdateTest::refusedFileLeavesTheMarkerAlone_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QString>("status");

    const QByteArray records = HexWriter::records(sampleFirmware());
    QTest::newRow("no end line") << scrambledLines(records) << InAuthentic;
    QTest::newRow("empty file") << QByteArray() << InAuthentic;

    QByteArray badChecksum = records;
    const qsizetype lineEnd = badChecksum.indexOf('\n', badChecksum.indexOf('\n') + 1);
    badChecksum[lineEnd - 1] = badChecksum[lineEnd - 1] == '0' ? '1' : '0';
    QTest::newRow("bad record checksum")
        << scrambledLines(badChecksum + HexWriter::EndOfFile) << InAuthentic;

    // An image without program data is never written; the status says why, naming the file.
    const QString noData = QStringLiteral("firmware.tff holds no data for this device");
    QTest::newRow("end line only") << QByteArray(":00000001FF\n") << noData;
    // Whole, but nothing in it belongs to this device.
    QTest::newRow("another device's firmware")
        << scrambledLines(HexWriter::file({{0x800000, programBytes(64)}})) << noData;
    // Settings and configuration only: writing it would leave the marker without firmware.
    QTest::newRow("EEPROM data only")
        << scrambledLines(HexWriter::file({{0xF00000, eepromDefaults()}}))
        << QStringLiteral("firmware.tff holds no program data for this device");
}

void FirmwareUpdateTest::refusedFileLeavesTheMarkerAlone()
{
    QFETCH(QByteArray, firmware);
    QFETCH(QString, status);
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const MemorySnapshot before(b.rig.marker);
    b.rig.person.fileNames.enqueue(writeFile(QStringLiteral("firmware.tff"), firmware));

    QCOMPARE(b.update.runAction(), Result::UpdateFailed);
    QVERIFY2(std::any_of(b.rig.person.statuses.cbegin(), b.rig.person.statuses.cend(),
                         [&status](const QString &s) { return s == status || s.contains(status); }),
             qPrintable(b.rig.person.statuses.join(u'|')));
    if (status == InAuthentic)
        QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Could not read file")});
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    QVERIFY(b.rig.requests().isEmpty());
    // The file never reached the marker: the connection stays for the next file.
    QVERIFY(b.workflow.state().connected);
    QVERIFY(b.rig.link.isOpen());
    QVERIFY(QDir(workRoot()).isEmpty());
}

// A temporary folder that cannot take the unpacked file is the computer's problem, not the
// file's: the words name the folder, never a corrupt or inauthentic file.
void FirmwareUpdateTest::unwritableTemporaryFolderIsNamed()
{
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const MemorySnapshot before(b.rig.marker);
    b.rig.person.fileNames.enqueue(
        writeFile(QStringLiteral("firmware.tff"), scrambledLines(HexWriter::file(sampleFirmware()))));
    const QString notAFolder = writeFile(QStringLiteral("not-a-folder"), "x");
    qputenv("TMPDIR", notAFolder.toLocal8Bit());

    QCOMPARE(b.update.runAction(), Result::UpdateFailed);
    QVERIFY2(b.rig.person.statuses.contains(
                 QStringLiteral("Could not read file: the temporary folder cannot be written")),
             qPrintable(b.rig.person.statuses.join(u'|')));
    QVERIFY(!b.rig.person.statuses.contains(InAuthentic));
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Could not read file")});
    QVERIFY(b.rig.person.boxes[0].text.contains(QDir::toNativeSeparators(notAFolder)));
    QVERIFY(MemorySnapshot(b.rig.marker) == before);
    QVERIFY(b.workflow.state().connected);
}

void FirmwareUpdateTest::refusedWhileBusy()
{
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const MarkerSession::BusyGuard running = b.rig.session.holdBusy();
    QCOMPARE(b.update.runAction(), Result::SessionBusy);
    QCOMPARE(b.import.importHexFile(path(QStringLiteral("any.hex"))), Result::SessionBusy);
    QVERIFY(b.rig.person.fileDialogs.isEmpty());
    QVERIFY(b.rig.person.boxes.isEmpty());
    QVERIFY(b.workflow.state().connected);
}

// The reload of a changed HEX file: only the erase block that changed goes to the marker.
void FirmwareUpdateTest::previousImageWritesOnlyChangedBlocks()
{
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    b.rig.person.fileNames.enqueue(tff);
    QCOMPARE(b.update.updateFirmware(), Result::Success);

    const MemoryImage previous(b.rig.session.deviceImage());
    const quint32 changed = ProgramStart + 0x1000; // in the erase block [0x1000, 0x1400)
    b.rig.session.deviceImage().setProgramWord(changed / 2, 0x0042);
    b.rig.line->clearEvents();
    QCOMPARE(b.update.writeImage(&previous), Result::Success);

    QCOMPARE(b.simWord(changed), quint32(0x0042));
    const QList<QByteArray> erases = b.rig.requests(BootPacket::EraseFlash);
    // The firmware's entry block first, then one erase request for the changed block alone.
    const MemoryRange entryBlock = FirmwareEntry::eraseBlock(b.rig.profile);
    QCOMPARE(erases.size(), 2);
    QCOMPARE(SimRig::addressOf(erases[0]), entryBlock.start);
    QCOMPARE(SimRig::addressOf(erases[1]), quint32(0x1000));
    QCOMPARE(SimRig::count8Of(erases[1]), quint32(1));
    for (const QByteArray &write : b.rig.requests(BootPacket::WriteFlash)) {
        const quint32 at = SimRig::addressOf(write);
        QVERIFY2((at >= 0x1000 && at < 0x1400) || entryBlock.contains(at),
                 qPrintable(QString::number(at, 16)));
    }
}

void FirmwareUpdateTest::writeFlashClear_data()
{
    QTest::addColumn<bool>("writeConfig");
    QTest::newRow("nothing else on") << false;
    QTest::newRow("configuration on") << true;
}

void FirmwareUpdateTest::writeFlashClear()
{
    QFETCH(bool, writeConfig);
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    b.rig.session.writeOptions().writeFlash = false;
    b.rig.session.writeOptions().writeConfig = writeConfig;
    const MemorySnapshot before(b.rig.marker);
    b.rig.person.fileNames.enqueue(tff);

    QCOMPARE(b.update.updateFirmware(), Result::UpdateFailed);
    QCOMPARE(b.rig.person.lastStatus(), FlashError1);
    const MemorySnapshot after(b.rig.marker);
    QCOMPARE(after.program, before.program);
    QCOMPARE(after.eeprom, before.eeprom);
    // The configuration bytes are the only thing written, and only when asked for.
    const QByteArray fileConfig = QByteArray::fromHex("00C80F1E00810085000FC00FE00F");
    if (writeConfig)
        QCOMPARE(after.config.left(14), fileConfig.left(14));
    else
        QCOMPARE(after.config, before.config);
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

// A device whose configuration lives in the last page of program memory: with only Write
// Config on, that page is rewritten with its application words as the device had them.
void FirmwareUpdateTest::configurationPageKeepsItsApplicationWords()
{
    SimRig rig(simRows()[4]);
    QVERIFY(rig.found && rig.connected);
    const quint32 page = rig.profile.endFlash - rig.profile.eraseBlockSize;
    const quint32 config = rig.profile.startConfig;
    SimMemory &m = rig.marker.memory();
    for (quint32 a = page; a < config; a += 4)
        m.setProgramWord(quint32(m.programIndex(a)), 0x12340000 | (a & 0xFFFF));
    const QByteArray configBytes = QByteArray::fromHex("FFFFFFFF00FFFFFF0BF0F7FF0BF00F11");
    const QString tff = firmwareFile(HexWriter::file({{0x1D000000, programBytes(256)}, {config, configBytes}}));
    QVERIFY(!tff.isEmpty());
    HexImportStep &import = rig.controller.hexImport();
    QSettings store(path(QStringLiteral("store.ini")), QSettings::IniFormat);
    import.setRecentFileStore(&store);
    FirmwareUpdate &update = rig.controller.firmwareUpdate();
    rig.session.writeOptions() = {.writeFlash = false, .writeConfig = true, .writeEeprom = true};
    const MemorySnapshot before(rig.marker);

    QCOMPARE(update.updateFirmware(tff), Result::UpdateFailed);
    QCOMPARE(rig.person.fileDialogs, QStringList{});
    QCOMPARE(rig.person.lastStatus(), FlashError1);
    for (quint32 a = rig.profile.startFlash; a < rig.profile.endFlash; a += 4) {
        const quint32 index = quint32(m.programIndex(a));
        if (a < config) {
            QCOMPARE(m.programWord(index), before.program[index]);
        } else {
            const int at = int(a - config);
            QCOMPARE(m.programWord(index), quint32(quint8(configBytes[at]) | quint8(configBytes[at + 1]) << 8
                                                   | quint8(configBytes[at + 2]) << 16
                                                   | quint32(quint8(configBytes[at + 3])) << 24));
        }
    }
    QCOMPARE(rig.marker.bootloaderTouches(), quint64(0));
}

void FirmwareUpdateTest::verifyFindingsAreRepaired_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<bool>("succeeds");
    // A word of the firmware lost bits, a blank block took a stray word, or the flash keeps
    // losing the bits however often it is written.
    QTest::newRow("block to write again") << quint32(ProgramStart + 0x400) << false << true;
    QTest::newRow("block to erase only") << quint32(0x8000) << false << true;
    QTest::newRow("damage that stays") << quint32(ProgramStart + 0x400) << true << false;
}

void FirmwareUpdateTest::verifyFindingsAreRepaired()
{
    QFETCH(quint32, address);
    QFETCH(bool, persistent);
    QFETCH(bool, succeeds);
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    const MemorySnapshot before(b.rig.marker);

    // The flash goes bad right after a write of program data has ended, before the verify.
    int damaged = 0;
    QObject::connect(&b.rig.session.writer(), &DeviceWriter::Progress, [&](qint64 done, qint64 total) {
        // Erase phases count blocks (at most 64 here); write phases count bytes.
        if (done != total || total < 1024 || (damaged && !persistent))
            return;
        SimMemory &m = b.rig.marker.memory();
        const quint32 index = quint32(m.programIndex(address));
        m.setProgramWord(index, m.programWord(index) == 0xFFFF ? 0x1234 : m.programWord(index) & 0x0F0F);
        ++damaged;
    });
    b.rig.person.fileNames.enqueue(tff);

    const Result result = b.update.updateFirmware();
    QVERIFY(damaged > 0);
    const QList<QByteArray> crcRequests = b.rig.requests(BootPacket::ReadFlashCrc);
    if (succeeds) {
        QCOMPARE(result, Result::Success);
        QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Flash successful")));
        // Success only after a verify that found everything in order.
        QVERIFY(crcRequests.size() >= 2);
        const quint32 expected = address == 0x8000
            ? 0xFFFF
            : quint32(quint8(programBytes(ProgramBytes)[0x400])
                      | quint8(programBytes(ProgramBytes)[0x401]) << 8);
        QCOMPARE(b.simWord(address), expected);
        QVERIFY(b.workflow.state().connected);
    } else {
        QCOMPARE(result, Result::UpdateFailed);
        // Memory that differs after every repair is not cured by reconnecting: the words say
        // what happened and what to do instead.
        QVERIFY(!b.rig.person.statuses.contains(FlashError2));
        QVERIFY(b.rig.person.statuses.contains(programMismatchText(FirmwareUpdate::MaxRepairRounds)));
        // The entry was erased first and never written: the last words say so.
        QCOMPARE(b.rig.person.lastStatus(), FirmwareEntry::incompleteText());
        // The defaults are never written over program memory that did not verify.
        QCOMPARE(MemorySnapshot(b.rig.marker).eeprom, before.eeprom);
        QVERIFY(b.rig.requests(BootPacket::WriteEeprom).isEmpty());
    }
    QCOMPARE(b.rig.marker.bootloaderTouches(), quint64(0));
}

// Written and verified, but the marker stalls after its reset, at the read of its device id:
// the version it runs was never read, so neither success nor a version may be reported.
void FirmwareUpdateTest::reconnectWithoutAnAnswerIsNoSuccess()
{
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());
    SimMarker &marker = b.rig.marker;
    b.rig.person.onBox = [&marker](const ScriptedPerson::Box &box) {
        if (box.title != QStringLiteral("Reconnecting..."))
            return;
        SimFaults faults;
        faults.stallAfter = int(marker.engine().stats().requests) + 1; // past the bootloader info
        faults.stallForGood = true; // not even a reset brings it back
        marker.setFaults(faults);
    };
    b.rig.person.fileNames.enqueue(tff);

    QCOMPARE(b.update.runAction(), Result::NoAnswerAfterReset);
    const QString text = QStringLiteral("firmware written and verified; the marker did not answer "
                                        "after its reset: connect again to check");
    QCOMPARE(b.rig.person.lastStatus(), text);
    QCOMPARE(b.rig.person.boxes.last().text, text);
    QVERIFY(!b.workflow.state().connected);
    for (const QString &status : b.rig.person.statuses)
        QVERIFY2(!status.startsWith(QStringLiteral("Tessary has sucessfully connected")), qPrintable(status));
    // What was written is the firmware, verified.
    QVERIFY(b.rig.person.statuses.contains(QStringLiteral("Flash successful")));
}

void FirmwareUpdateTest::importFailures_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("statusStart");

    QTest::newRow("missing file") << QByteArray() << false << Result::FileUnreadable
                                  << QStringLiteral("Could not open file: ");
    QByteArray bad = HexWriter::file(sampleFirmware());
    bad[bad.indexOf('\n') - 1] = bad[bad.indexOf('\n') - 1] == 'A' ? 'B' : 'A';
    QTest::newRow("bad record checksum")
        << bad << true << Result::ImportFailed << QStringLiteral("Failed to import: ");
    QTest::newRow("no data for the device")
        << HexWriter::file({{0x800000, programBytes(16)}}) << true << Result::ImportFailed
        << QStringLiteral("Failed to import: ");
}

void FirmwareUpdateTest::importFailures()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, exists);
    QFETCH(Result, result);
    QFETCH(QString, statusStart);
    SimRig rig(simRows()[0]);
    QSettings store(path(QStringLiteral("store.ini")), QSettings::IniFormat);
    HexImportStep &import = rig.controller.hexImport();
    import.setRecentFileStore(&store);
    MemoryImage &image = rig.session.deviceImage();
    image.setProgramWord(0x100, 0x1234);
    const QString file = exists ? writeFile(QStringLiteral("in.hex"), hex) : path(QStringLiteral("none.hex"));

    QCOMPARE(import.importHexFile(file), result);
    QVERIFY(rig.person.lastStatus().startsWith(statusStart));
    if (exists) {
        // The reason names the file, in the status as in the box (once only a number).
        QVERIFY2(rig.person.lastStatus().contains(QStringLiteral("in.hex")),
                 qPrintable(rig.person.lastStatus()));
        QCOMPARE(rig.person.boxes.size(), 1);
        QVERIFY(rig.person.boxes[0].text.contains(QStringLiteral("in.hex")));
    }
    QCOMPARE(image.programWord(0x100), quint32(0x1234));
    QVERIFY(RecentFiles::load(store).isEmpty());
}

void FirmwareUpdateTest::configBitsWarning_data()
{
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<bool>("fileHasConfig");
    QTest::addColumn<PersonInterface::Button>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("writeConfigAfter");
    QTest::newRow("Yes turns the option off") << true << false << PersonInterface::Yes << true << false;
    QTest::newRow("No keeps it") << true << false << PersonInterface::No << true << true;
    QTest::newRow("file with configuration") << true << true << PersonInterface::Yes << false << true;
    QTest::newRow("option off") << false << false << PersonInterface::Yes << false << false;
}

void FirmwareUpdateTest::configBitsWarning()
{
    QFETCH(bool, writeConfig);
    QFETCH(bool, fileHasConfig);
    QFETCH(PersonInterface::Button, answer);
    QFETCH(bool, asked);
    QFETCH(bool, writeConfigAfter);
    QList<HexWriter::Run> runs = sampleFirmware();
    if (!fileHasConfig)
        runs.removeAt(2);
    SimRig rig(simRows()[0]);
    QSettings store(path(QStringLiteral("store.ini")), QSettings::IniFormat);
    HexImportStep &import = rig.controller.hexImport();
    import.setRecentFileStore(&store);
    rig.session.writeOptions().writeConfig = writeConfig;
    rig.person.answers.enqueue(answer);

    QCOMPARE(import.importHexFile(writeFile(QStringLiteral("in.hex"), HexWriter::file(runs))),
             Result::Success);
    QCOMPARE(rig.person.boxes.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(rig.person.boxes[0].title, QStringLiteral("Warning!"));
        QVERIFY(rig.person.boxes[0].text.startsWith(
            QStringLiteral("This HEX file does not contain config bit settings.")));
    }
    QCOMPARE(rig.session.writeOptions().writeConfig, writeConfigAfter);
}

void FirmwareUpdateTest::resetVector_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<HexWriter::Run>>("runs");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("entersBootloader");

    QTest::newRow("jump moved below the bootloader")
        << 0 << sampleFirmware() << Result::Success << QStringList{} << true;
    // Nothing could be moved: the firmware's entry would stay blank, so the file is refused.
    QTest::newRow("no jump at address 0")
        << 0 << QList<HexWriter::Run>{{0, programBytes(64)}} << Result::ImportFailed
        << QStringList{QStringLiteral("Invalid Reset Vector")} << false;
    // The moved jump would overwrite the firmware's own words there.
    QTest::newRow("words below the bootloader in use")
        << 0 << (sampleFirmware() << HexWriter::Run{bootloaderStart() - 8, programBytes(8)})
        << Result::ImportFailed << QStringList{QStringLiteral("Reset Vector Not Moved")}
        << false;
    // Family32 starts through its own boot memory: address 0 of its program is left alone.
    QTest::newRow("Family32") << 4 << QList<HexWriter::Run>{{0x1D000000, programBytes(64)}}
                              << Result::Success << QStringList{} << false;
}

void FirmwareUpdateTest::resetVector()
{
    QFETCH(int, row);
    QFETCH(QList<HexWriter::Run>, runs);
    QFETCH(Result, result);
    QFETCH(QStringList, boxes);
    QFETCH(bool, entersBootloader);
    SimRig rig(simRows()[row]);
    QVERIFY(rig.found);
    QSettings store(path(QStringLiteral("store.ini")), QSettings::IniFormat);
    HexImportStep &import = rig.controller.hexImport();
    import.setRecentFileStore(&store);

    QCOMPARE(import.importHexFile(writeFile(QStringLiteral("in.hex"), HexWriter::file(runs))), result);
    QStringList titles;
    for (const ScriptedPerson::Box &box : rig.person.boxes)
        titles.append(box.title);
    QCOMPARE(titles, boxes);
    const quint32 *words = rig.session.deviceImage().program();
    QCOMPARE(rig.profile.resetVectorJumpsToBootloader(words), entersBootloader);
    if (row == 4) {
        const QByteArray bytes = programBytes(64);
        QCOMPARE(words[0], quint32(quint8(bytes[0]) | quint8(bytes[1]) << 8 | quint8(bytes[2]) << 16
                                   | quint32(quint8(bytes[3])) << 24));
    }
}

void FirmwareUpdateTest::recentFileListRules_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    const QStringList six{"f", "e", "d", "c", "b", "a"};
    QTest::newRow("first") << QStringList{} << "a" << QStringList{"a"};
    QTest::newRow("again: once, in front") << QStringList{"b", "a"} << "a" << QStringList{"a", "b"};
    QTest::newRow("a seventh drops the oldest") << six << "g" << QStringList{"g", "f", "e", "d", "c", "b"};
    QTest::newRow("one of six moves up") << six << "c" << QStringList{"c", "f", "e", "d", "b", "a"};
    QTest::newRow("stray copies go") << QStringList{"a", "b", "a"} << "a" << QStringList{"a", "b"};
}

void FirmwareUpdateTest::recentFileListRules()
{
    QFETCH(QStringList, list);
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QCOMPARE(RecentFiles::withFileInFront(list, file), expected);
}

void FirmwareUpdateTest::recentFileListKeepsPersonsFilesOnly()
{
    const QString tff = firmwareFile(HexWriter::file(sampleFirmware()));
    QVERIFY(!tff.isEmpty());
    const QString hex = path(QStringLiteral("firmware.hex"));
    Bench b(path(QStringLiteral("store.ini")));
    QVERIFY(b.connect());

    QCOMPARE(b.import.importHexFile(hex), Result::Success);
    QCOMPARE(b.import.importHexFile(hex), Result::Success);
    b.rig.person.fileNames.enqueue(tff);
    QCOMPARE(b.update.updateFirmware(), Result::Success);

    // Stored where the window's settings live; the update's working file never appears.
    b.store.sync();
    QSettings reread(path(QStringLiteral("store.ini")), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("MainWindow/recentFileList")).toStringList(), QStringList{hex});
    QCOMPARE(b.import.fileName(), hex);
}

QTEST_GUILESS_MAIN(FirmwareUpdateTest)
#include "tst_firmwareupdate.moc"
