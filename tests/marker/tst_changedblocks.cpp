// Writing only the erase blocks that differ, judged by block CRCs on two grids, against the
// simulated marker.
#include "bootpacket.h"
#include "changedblockswrite.h"
#include "firmwareentry.h"
#include "crc16.h"
#include "deviceverifier.h"
#include "result.h"
#include "simrig.h"
#include "supportsite.h"

#include <QTest>

Q_DECLARE_METATYPE(SimRow)
Q_DECLARE_METATYPE(SimFaults::OffGridCrc)

namespace {

SimRow boardRow()
{
    return simRows().first();
}

// A pattern over program memory outside the bootloader's blocks.
MemoryImage patternImage(const DeviceProfile &p)
{
    MemoryImage image(&p);
    image.blank();
    const MemoryRange guarded = p.protectedRegion();
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        if (!guarded.contains(a))
            image.setProgramWord(p.wordIndex(a), SimRig::patternWord(p.wordIndex(a), p.blankValue));
    }
    return image;
}

// The simulated marker already holds image (its bootloader's region aside).
void loadMarker(SimRig &rig, const MemoryImage &image)
{
    const DeviceProfile &p = rig.profile;
    SimMemory &memory = rig.marker.memory();
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        const qint64 index = memory.programIndex(a);
        if (index >= 0 && !memory.inBootloader(a))
            memory.setProgramWord(quint32(index), image.programWord(p.wordIndex(a)));
    }
}

// Addresses outside the bootloader's blocks where the marker differs from image.
QList<quint32> differences(const SimRig &rig, const MemoryImage &image)
{
    const DeviceProfile &p = rig.profile;
    const MemoryRange guarded = p.protectedRegion();
    QList<quint32> out;
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        if (!guarded.contains(a) && ((image.programWord(p.wordIndex(a)) ^ rig.simWord(a)) & p.blankValue))
            out.append(a);
    }
    return out;
}

// Every EraseFlash and WriteFlash request since the last clear addresses [block, block + size).
// Every erase and write request lies in [block, block + size) or in the firmware's entry
// block, which every write that writes anything erases first and finishes with.
bool requestsStayInside(const SimRig &rig, quint32 block, quint32 size)
{
    const MemoryRange entry = FirmwareEntry::eraseBlock(rig.profile);
    for (int command : {int(BootPacket::EraseFlash), int(BootPacket::WriteFlash)}) {
        for (const QByteArray &r : rig.requests(command)) {
            const quint32 a = SimRig::addressOf(r);
            if ((a < block || a >= block + size) && !entry.contains(a))
                return false;
        }
    }
    return true;
}

// The word of image at address changed, so that its erase block differs.
void changeWord(MemoryImage &image, const DeviceProfile &p, quint32 address)
{
    const quint32 index = p.wordIndex(address);
    image.setProgramWord(index, (image.programWord(index) ^ 0x0101) & p.blankValue);
}

} // namespace

class ChangedBlocksTest : public QObject
{
    Q_OBJECT

private slots:
    void writesOnlyTheBlocksThatDiffer_data();
    void writesOnlyTheBlocksThatDiffer();
    void collisionOnTheEraseGridIsWritten();
    void shiftedGridFailuresWriteEverything_data();
    void shiftedGridFailuresWriteEverything();
    void oneBlockHasNoShiftedGrid();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void blocksThatNeverTakeFailAfterBoundedRounds();
    void noisyLineStillEndsWithTheImage_data();
    void noisyLineStillEndsWithTheImage();
};

void ChangedBlocksTest::writesOnlyTheBlocksThatDiffer_data()
{
    QTest::addColumn<SimRow>("row");
    for (const SimRow &row : simRows())
        QTest::newRow(row.name) << row;
}

void ChangedBlocksTest::writesOnlyTheBlocksThatDiffer()
{
    QFETCH(SimRow, row);
    SimRig rig(row);
    QVERIFY(rig.found && rig.connected);
    const DeviceProfile &p = rig.profile;
    const quint32 e = p.eraseBlockSize;
    MemoryImage image = patternImage(p);
    loadMarker(rig, image);

    // The marker holds the image: nothing is erased or written, and that is verified.
    ChangedBlocksReport report;
    QCOMPARE(writeChangedBlocks(rig.session, image, p.startFlash, p.endFlash, &report),
             Result::Success);
    QVERIFY(rig.requests(BootPacket::EraseFlash).isEmpty());
    QVERIFY(rig.requests(BootPacket::WriteFlash).isEmpty());
    QVERIFY(report.blocks > 1);
    QCOMPARE(report.blocksWritten, qint64(0));
    QVERIFY(report.shiftedGridUsed);
    bool shiftedAsked = false;
    for (const QByteArray &r : rig.requests(BootPacket::ReadFlashCrc))
        shiftedAsked = shiftedAsked || (SimRig::addressOf(r) & ~0x80000000u) % e == e / 2;
    QVERIFY(shiftedAsked);
    const ScriptedPerson::ProgressReport last = rig.person.progressReports.last();
    QCOMPARE(last.done, last.total);

    // One word differs: its erase block alone is erased and written.
    const quint32 block = p.startFlash + 3 * e;
    changeWord(image, p, block + e / 4);
    rig.line->clearEvents();
    const quint64 erasedBefore = rig.marker.erasedBlocks();
    const quint64 writtenBefore = rig.marker.writtenBlocks();
    QCOMPARE(writeChangedBlocks(rig.session, image, p.startFlash, p.endFlash, &report),
             Result::Success);
    QCOMPARE(report.blocksChanged, qint64(1));
    // The firmware's entry block is erased and written with it, unless it is that block.
    const MemoryRange entry = FirmwareEntry::eraseBlock(p);
    const qint64 written = entry.isEmpty() || entry.start == block ? 1 : 2;
    QCOMPARE(report.blocksWritten, written);
    QVERIFY(requestsStayInside(rig, block, e));
    const quint64 writeBlocksPerEraseBlock = e / p.writeBlockSize;
    if (p.hasEraseCommand()) {
        QCOMPARE(rig.marker.erasedBlocks() - erasedBefore, quint64(written));
        QCOMPARE(rig.marker.writtenBlocks() - writtenBefore, quint64(written) * writeBlocksPerEraseBlock);
    } else {
        // Erased by writing blank words over it, then written.
        QCOMPARE(rig.marker.erasedBlocks() - erasedBefore, quint64(0));
        QCOMPARE(rig.marker.writtenBlocks() - writtenBefore,
                 quint64(written) * 2 * writeBlocksPerEraseBlock);
    }
    QCOMPARE(differences(rig, image), QList<quint32>());
    QCOMPARE(rig.marker.bootloaderTouches(), quint64(0));
}

void ChangedBlocksTest::collisionOnTheEraseGridIsWritten()
{
    SimRig rig(boardRow());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    const quint32 e = p.eraseBlockSize;
    const MemoryImage old = patternImage(p);
    loadMarker(rig, old);

    // Two words changed on either side of the middle of one erase block, the second chosen
    // so that the CRC difference cancels by the block's end: the CRC of the block stays the
    // same, and so does that of every block on the erase grid.
    const quint32 block = p.startFlash + 5 * e;
    const quint32 first = block + e / 2 - 2;
    const quint32 second = block + e / 2;
    const quint16 firstChange = 0x0001;
    Crc16 difference;
    difference.setValue(0);
    difference.update(quint8(firstChange & 0xFF));
    difference.update(quint8(firstChange >> 8));
    // Fed low byte first, a word equal to the register swapped brings it back to zero.
    const quint16 r = difference.value();
    const quint16 secondChange = quint16((r >> 8) | (r << 8));
    MemoryImage image = old;
    image.setProgramWord(p.wordIndex(first), old.programWord(p.wordIndex(first)) ^ firstChange);
    image.setProgramWord(p.wordIndex(second), old.programWord(p.wordIndex(second)) ^ secondChange);
    QByteArray oldCrcs, newCrcs;
    rig.session.verifier().computeBlockCrcs(old, oldCrcs, p.startFlash, p.startBootloader);
    rig.session.verifier().computeBlockCrcs(image, newCrcs, p.startFlash, p.startBootloader);
    QCOMPARE(newCrcs.toHex(), oldCrcs.toHex());
    // So the single-grid verify passes the old memory as the new image.
    QCOMPARE(rig.session.verifier().verify(image, p.startFlash, p.endFlash), Result::Success);

    rig.line->clearEvents();
    ChangedBlocksReport report;
    QCOMPARE(writeChangedBlocks(rig.session, image, p.startFlash, p.endFlash, &report),
             Result::Success);
    QCOMPARE(report.blocksChanged, qint64(1));
    QVERIFY(requestsStayInside(rig, block, e));
    // The firmware's entry block, then the changed block.
    QCOMPARE(rig.requests(BootPacket::EraseFlash).size(), 2);
    QCOMPARE(differences(rig, image), QList<quint32>());
}

void ChangedBlocksTest::shiftedGridFailuresWriteEverything_data()
{
    QTest::addColumn<SimRow>("row");
    QTest::addColumn<SimFaults::OffGridCrc>("mode");
    QTest::newRow("no answer") << boardRow() << SimFaults::OffGridCrc::Silent;
    QTest::newRow("one value short") << boardRow() << SimFaults::OffGridCrc::Short;
    QTest::newRow("computed from the block start") << boardRow() << SimFaults::OffGridCrc::FromBlockStart;
    QTest::newRow("Family32, computed from the block start")
        << simRows().at(4) << SimFaults::OffGridCrc::FromBlockStart;
}

void ChangedBlocksTest::shiftedGridFailuresWriteEverything()
{
    // A bootloader that cannot serve the shifted grid makes every block count as changed; the
    // write still ends verified, and no block is written twice.
    QFETCH(SimRow, row);
    QFETCH(SimFaults::OffGridCrc, mode);
    SimRig rig(row);
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    const MemoryImage image = patternImage(p);
    loadMarker(rig, image);
    SimFaults faults;
    faults.offGridCrc = mode;
    rig.marker.setFaults(faults);

    ChangedBlocksReport report;
    QCOMPARE(writeChangedBlocks(rig.session, image, p.startFlash, p.endFlash, &report),
             Result::Success);
    // Unanswered, every block counts as changed at once; computed another way, the shifted
    // grid is found out by the blocks it contradicts once they are written.
    if (mode != SimFaults::OffGridCrc::FromBlockStart)
        QCOMPARE(report.blocksChanged, report.blocks);
    QCOMPARE(report.blocksWritten, report.blocks);
    QCOMPARE(qint64(rig.marker.erasedBlocks()), report.blocks);
    QVERIFY(!report.shiftedGridUsed);
    QCOMPARE(differences(rig, image), QList<quint32>());
    QCOMPARE(rig.marker.bootloaderTouches(), quint64(0));
}

void ChangedBlocksTest::oneBlockHasNoShiftedGrid()
{
    // A range of one erase block leaves nothing to ask on the shifted grid: the report must
    // not claim the second grid checked it.
    SimRig rig(boardRow());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    const quint32 e = p.eraseBlockSize;
    MemoryImage image = patternImage(p);
    loadMarker(rig, image);
    const quint32 block = p.startFlash + 2 * e;
    changeWord(image, p, block + 6);

    ChangedBlocksReport report;
    QCOMPARE(writeChangedBlocks(rig.session, image, block, block + e, &report), Result::Success);
    QCOMPARE(report.blocksWritten, qint64(1));
    for (const QByteArray &r : rig.requests(BootPacket::ReadFlashCrc))
        QCOMPARE(SimRig::addressOf(r) & ~0x80000000u, block);
    QVERIFY(!report.shiftedGridUsed);
}

void ChangedBlocksTest::refusalsSendNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<Result>("result");
    QTest::newRow("image without program data") << "blank image" << Result::NoProgramData;
    QTest::newRow("range off the erase-block grid") << "off grid" << Result::EraseOffBlockGrid;
    QTest::newRow("range past program memory") << "past flash" << Result::RangeOutsideImage;
    QTest::newRow("bootloader region empty")
        << "empty bootloader" << Result::BootloaderRegionUnsound;
    QTest::newRow("aborted before it starts") << "aborted" << Result::Aborted;
    QTest::newRow("marker does not answer") << "silent" << Result::TimedOut;
}

void ChangedBlocksTest::refusalsSendNothing()
{
    QFETCH(QString, what);
    QFETCH(Result, result);
    SimRig rig(boardRow(), [&](DeviceProfile &p) {
        if (what == QLatin1String("empty bootloader"))
            p.endBootloader = p.startBootloader;
    });
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image = patternImage(p);
    if (what == QLatin1String("blank image"))
        image.blank();
    quint32 start = p.startFlash;
    quint32 end = p.endFlash;
    if (what == QLatin1String("off grid"))
        start += p.eraseBlockSize / 2;
    if (what == QLatin1String("past flash"))
        end += p.eraseBlockSize;
    if (what == QLatin1String("aborted"))
        rig.session.requestAbort();
    if (what == QLatin1String("silent")) {
        SimFaults faults;
        faults.stallAfter = 0;
        faults.stallForGood = true;
        rig.marker.setFaults(faults);
    }

    QCOMPARE(writeChangedBlocks(rig.session, image, start, end), result);
    QVERIFY(rig.requests(BootPacket::EraseFlash).isEmpty());
    QVERIFY(rig.requests(BootPacket::WriteFlash).isEmpty());
    if (what != QLatin1String("silent"))
        QVERIFY(rig.requests(BootPacket::ReadFlashCrc).isEmpty());
    QVERIFY(!rig.person.lastStatus().isEmpty());
}

void ChangedBlocksTest::blocksThatNeverTakeFailAfterBoundedRounds()
{
    // The marker's bootloader holds one more block than the tool was told: writes there never
    // take. The write gives up after its repair rounds and reports no success.
    SimRow row = boardRow();
    row.bootloader = {0xF800, 0x10000};
    SimRig rig(row, [](DeviceProfile &p) { p.startBootloader = 0xFC00; });
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    const MemoryImage image = patternImage(p);
    loadMarker(rig, image);

    QCOMPARE(writeChangedBlocks(rig.session, image, p.startFlash, p.endFlash), Result::BadChecksum);
    int erasesOfThatBlock = 0;
    for (const QByteArray &r : rig.requests(BootPacket::EraseFlash))
        erasesOfThatBlock += SimRig::addressOf(r) == 0xF800 ? 1 : 0;
    QCOMPARE(erasesOfThatBlock, 1 + ChangedBlocksRepairRounds);
    QCOMPARE(rig.person.lastStatus(), programMismatchText(ChangedBlocksRepairRounds));
    QVERIFY(!rig.person.lastStatus().contains(QStringLiteral("reconnect")));
}

void ChangedBlocksTest::noisyLineStillEndsWithTheImage_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 3; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void ChangedBlocksTest::noisyLineStillEndsWithTheImage()
{
    // Damaged replies are asked for again and lost acknowledgements read back: the noise
    // slows the write down, and the success it ends with is over memory that holds the image.
    QFETCH(quint32, seed);
    SimRig rig(boardRow());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image = patternImage(p);
    loadMarker(rig, image);
    for (quint32 block : {1u, 7u, 40u})
        changeWord(image, p, p.startFlash + block * p.eraseBlockSize + 6);
    SimFaults faults;
    faults.seed = seed;
    faults.corruptRate = 0.002;
    faults.dropRate = 0.002;
    rig.marker.setFaults(faults);

    ChangedBlocksReport report;
    QCOMPARE(writeChangedBlocks(rig.session, image, p.startFlash, p.endFlash, &report),
             Result::Success);
    QCOMPARE(differences(rig, image), QList<quint32>());
    QVERIFY(report.blocksWritten >= 3);
    QCOMPARE(rig.marker.bootloaderTouches(), quint64(0));
}

QTEST_GUILESS_MAIN(ChangedBlocksTest)
#include "tst_changedblocks.moc"
