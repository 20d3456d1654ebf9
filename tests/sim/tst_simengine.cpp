/*
 * Drives the simulated bootloader and checks its replies, its memory and its counters. Most tests
 * go through SimRig's in-process link; others feed raw bytes straight into SimMarker::receive or
 * receiveAt. Each data-driven test pairs an X_data slot, which builds rows, with a slot X that
 * reads them back through QFETCH and runs once per row. addDeviceColumn and addDeviceRows let one
 * check run once for each catalogued family. Every test builds its own SimRig or SimMarker, so no
 * simulated memory or counters carry from one test to the next. Tests that use the link call
 * connect() before any exchange.
 */
#include "bootpacket.h"
#include "crc16.h"
#include "devicecatalog.h"
#include "deviceprofile.h"
#include "simdevicecatalog.h"
#include "simrig.h"
#include "simstatefile.h"

#include <QTemporaryDir>
#include <QtTest>

// Registers the enum with Qt's metatype system, so QTest::addColumn and QFETCH in
// offGridCrcRequests can carry it as a row value.
Q_DECLARE_METATYPE(SimFaults::OffGridCrc)

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the expected replies can group
// their fields with spaces without changing the bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Looks the id and family up in the device catalog, searching the build's binary folder. Any
// failure calls qFatal with the catalog's error text, which aborts the whole test run instead of
// failing only the current row.
SimDevice catalogDevice(quint32 id, int family)
{
    SimDevice device;
    QString error;
    if (!simDeviceFromCatalog(id, family, &device, &error, {QStringLiteral(TESSARY_BIN_DIR)}))
        qFatal("%s", qPrintable(error));
    return device;
}

// The devices of devices.db, one per family rule.
void addDeviceColumn()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("family");
}

// Must follow addDeviceColumn: each row streams a quint32 and then an int, in the same order as
// the id and family columns. wordWritesFollowTheFamily uses only the columns and adds its own
// rows, which carry an extra value.
void addDeviceRows()
{
    QTest::newRow("board Family16") << quint32(0x613) << int(DeviceFamily::Family16);
    QTest::newRow("Family14 with erase") << quint32(0x0A1) << int(DeviceFamily::Family14);
    QTest::newRow("Family24") << quint32(0x0B3) << int(DeviceFamily::Family24);
    QTest::newRow("Family32") << quint32(0x53) << int(DeviceFamily::Family32);
}

// A filler buffer of count copies of value, used as the data of flash writes.
QByteArray bytes(int count, char value)
{
    return QByteArray(count, value);
}

} // namespace

// Each private slot is a test function; a slot named X_data supplies the rows for X.
class TestSimEngine : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void flashCrcMatchesReadBack_data();
    void flashCrcMatchesReadBack();
    void requestsWithoutReply_data();
    void requestsWithoutReply();
    void autobaudAndLoneEtx();
    void bootloaderRegionIsProtected();
    void bootloaderBlocksAreCounted_data();
    void bootloaderBlocksAreCounted();
    void unalignedEraseIsRefused_data();
    void unalignedEraseIsRefused();
    void family32WritesWhatTheBlockCountSays_data();
    void family32WritesWhatTheBlockCountSays();
    void wordWritesFollowTheFamily_data();
    void wordWritesFollowTheFamily();
    void deviceIdWords_data();
    void deviceIdWords();
    void shipsAsAMarker();
    void stateFileRoundTrip_data();
    void stateFileRoundTrip();
    void stateFileRejectsDamage();
    void writeCountersCountWhatReachedMemory_data();
    void writeCountersCountWhatReachedMemory();
    void lineRatesFollowTheHost_data();
    void lineRatesFollowTheHost();
    void writeIntoTheBootloaderCountsWhatWasTaken_data();
    void writeIntoTheBootloaderCountsWhatWasTaken();
    void offGridCrcRequests_data();
    void offGridCrcRequests();
};

// Each row runs on one fresh rig, so later requests in a row see what the earlier ones changed in
// memory.
void TestSimEngine::commands_data()
{
    // Requests in order, each with the reply it must get (a null entry: any valid reply).
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QList<QByteArray>>("replies");

    const int f16 = DeviceFamily::Family16;
    // A default-constructed QByteArray is null, and commands() skips the reply comparison only for
    // null entries.
    const QByteArray any;
    QTest::newRow("bootloader info") << QList<QByteArray>{BootPacket(BootPacket::ReadBootloaderInfo)}
                                     << QList<QByteArray>{hex("0004 01 05 01 04 00FC0000")};
    QTest::newRow("id words") << QList<QByteArray>{BootPacket::readFlash(f16, 0x3FFFFE, 2)}
                              << QList<QByteArray>{hex("62C2")};
    QTest::newRow("reset vector enters bootloader") << QList<QByteArray>{BootPacket::readFlash(f16, 0x0000, 4)}
                                                    << QList<QByteArray>{hex("01EF7EF0")};
    QTest::newRow("configuration defaults") << QList<QByteArray>{BootPacket::readFlash(f16, 0x300000, 3)}
                                            << QList<QByteArray>{hex("00071F")};
    QTest::newRow("user id blank") << QList<QByteArray>{BootPacket::readFlash(f16, 0x200000, 2)}
                                   << QList<QByteArray>{hex("FFFF")};
    QTest::newRow("firmware version in EEPROM") << QList<QByteArray>{BootPacket::readEeprom(0xF00000 + 220, 3)}
                                                << QList<QByteArray>{hex("010003")};
    QTest::newRow("EEPROM written as sent")
        << QList<QByteArray>{BootPacket::writeEeprom(0xF00200, hex("AA5504")), BootPacket::readEeprom(0xF00200, 3)}
        << QList<QByteArray>{hex("06"), hex("AA5504")};
    // Neither write erases, so the second can only clear bits: 0xF0 & 0x3C = 0x30, and both bytes
    // at 0xC000 read back as 30.
    QTest::newRow("flash write without erase only clears bits")
        << QList<QByteArray>{BootPacket::writeFlash(f16, 0xC000, bytes(64, char(0xF0)), 64, 2),
                             BootPacket::writeFlash(f16, 0xC000, bytes(64, char(0x3C)), 64, 2),
                             BootPacket::readFlash(f16, 0xC000, 2)}
        << QList<QByteArray>{hex("04"), hex("04"), hex("3030")};
    // The zero write blanks nothing; the erase of the block at 0xC000 restores it. The 0x5A write
    // then covers 0xC000 to 0xC03F. Reading four bytes from 0xC03E returns the last two written
    // bytes, then two blank bytes from 0xC040.
    QTest::newRow("erase then write")
        << QList<QByteArray>{BootPacket::writeFlash(f16, 0xC000, bytes(64, 0), 64, 2),
                             BootPacket::eraseFlash(0xC000, 1),
                             BootPacket::writeFlash(f16, 0xC000, bytes(64, 0x5A), 64, 2),
                             BootPacket::readFlash(f16, 0xC03E, 4)}
        << QList<QByteArray>{any, hex("03"), any, hex("5A5AFFFF")};
    // With 1 KiB erase blocks, erasing two blocks named at 0xC400 clears 0xC400 to 0xC7FF and the
    // block below it, 0xC000 to 0xC3FF. The two bytes read at 0xC3FF and 0xC400 are therefore
    // blank, while 0xC800 in the block above keeps its zero.
    QTest::newRow("erase runs downwards from the named block")
        << QList<QByteArray>{BootPacket::writeFlash(f16, 0xC3C0, bytes(64, 0), 64, 2),
                             BootPacket::writeFlash(f16, 0xC400, bytes(64, 0), 64, 2),
                             BootPacket::writeFlash(f16, 0xC800, bytes(64, 0), 64, 2),
                             BootPacket::eraseFlash(0xC400, 2),
                             BootPacket::readFlash(f16, 0xC3FF, 2),
                             BootPacket::readFlash(f16, 0xC800, 1)}
        << QList<QByteArray>{any, any, any, any, hex("FFFF"), hex("00")};
    // 128 bytes cover the write blocks at 0xD000 and 0xD040, but a count of one stops the write at
    // 0xD03F. Reading two bytes at 0xD03F gives 00 (written) and FF (untouched).
    BootPacket countedShort = BootPacket::writeFlash(f16, 0xD000, bytes(128, 0), 64, 2);
    countedShort.setBlocks(1); // the data covers two blocks, the count says one
    QTest::newRow("block count bounds the write")
        << QList<QByteArray>{countedShort, BootPacket::readFlash(f16, 0xD03F, 2)}
        << QList<QByteArray>{hex("04"), hex("00FF")};
    // Only 0x300002 and 0x300003 change. The byte at 0x300001 keeps the default that the
    // configuration-defaults row reads there.
    QTest::newRow("configuration written as sent")
        << QList<QByteArray>{BootPacket::writeConfig(0x300002, hex("1234")), BootPacket::readFlash(f16, 0x300001, 4)}
        << QList<QByteArray>{hex("07"), hex("07123400")};
    // After the bulk erase both ends of the application read blank, and the configuration byte
    // keeps its default. commands() separately checks that the bootloader still holds code.
    QTest::newRow("bulk erase clears the application, not the bootloader")
        << QList<QByteArray>{BootPacket::bulkErase(), BootPacket::readFlash(f16, 0x0000, 2),
                             BootPacket::readFlash(f16, 0xFBFE, 2), BootPacket::readFlash(f16, 0x300000, 1)}
        << QList<QByteArray>{hex("0B"), hex("FFFF"), hex("FFFF"), hex("00")};
}

// Fetches both lists and runs the requests in order on one rig. Replies are compared as hex so
// that a mismatch prints readably. The last two checks run after every row, so no row may reach
// into the bootloader or leave its first word blank.
void TestSimEngine::commands()
{
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QList<QByteArray>, replies);

    SimRig rig;
    QVERIFY(rig.connect().answered());
    // requests and replies are indexed together, so every row must give both lists the same
    // length.
    for (int i = 0; i < requests.size(); ++i) {
        Result result = Result::Success;
        const QByteArray reply = rig.exchange(requests[i], &result);
        QCOMPARE(result, Result::Success);
        if (!replies[i].isNull())
            QCOMPARE(reply.toHex(), replies[i].toHex());
    }
    QCOMPARE(rig.marker.bootloaderWrites(), quint64(0));
    const quint32 boot = SimDevice::markerBoard().bootloader.start;
    QVERIFY(rig.exchange(BootPacket::readFlash(DeviceFamily::Family16, boot, 2)) != hex("FFFF"));
}

void TestSimEngine::flashCrcMatchesReadBack_data()
{
    addDeviceColumn();
    addDeviceRows();
}

// Reads three erase blocks back through the link, computes the CRCs itself and compares them with
// the bootloader's own CRC reply.
void TestSimEngine::flashCrcMatchesReadBack()
{
    QFETCH(quint32, id);
    QFETCH(int, family);
    const SimDevice device = catalogDevice(id, family);
    SimRig rig(device);
    QVERIFY(rig.connect().answered());

    // Three erase blocks from the start of program memory, read back word by word, give the
    // CRCs the bootloader reports: one register carried across the blocks, blank bits masked.
    const quint32 blocks = 3;
    // Board example: 1024 addresses per erase block at two addresses per word gives 512 words.
    const quint32 wordsPerBlock = device.eraseBlockSize / device.addressesPerWord();
    Crc16 crc;
    QByteArray expected;
    for (quint32 b = 0; b < blocks; ++b) {
        const quint32 address = device.flash.start + b * device.eraseBlockSize;
        // Family16's read count is in addresses and the other families' is in words, yet every
        // reply must hold wordsPerBlock words. For the board that is 1024 addresses and 512
        // two-byte words, a 1024-byte reply.
        const quint16 count = quint16(family == DeviceFamily::Family16 ? device.eraseBlockSize : wordsPerBlock);
        Result result = Result::Success;
        // A block of four-byte words takes about two seconds at the line's 19200 baud.
        const QByteArray words = rig.exchange(BootPacket::readFlash(family, address, count), &result, 0, 5000);
        QCOMPARE(result, Result::Success);
        QCOMPARE(quint32(words.size()), wordsPerBlock * device.wireBytesPerWord());
        crc.update(words.constData(), words.size());
        // Each block's CRC value is appended low byte first, so the three blocks give six expected
        // bytes.
        expected.append(char(crc.value() & 0xFF)).append(char(crc.value() >> 8));
    }

    // The CRC request bypasses exchange: it is written with writePacket and answered through
    // readPacketRaw, so the comparison sees exactly what readPacketRaw returns. The 5000 ms
    // timeout allows for three blocks of work.
    QCOMPARE(rig.link.writePacket(
                 BootPacket::readFlashCrc(family, device.flash.start, quint16(blocks)).frame()),
             Result::Success);
    QByteArray raw;
    QCOMPARE(rig.link.readPacketRaw(raw, 5000), Result::Success);
    QCOMPARE(raw.toHex(), expected.toHex());
}

// Each row holds one frame that must get no reply, the one stats counter it must raise, and the
// device id to simulate.
void TestSimEngine::requestsWithoutReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<quint32>("id");

    QByteArray badCrc = BootLink::framePacket(BootPacket(BootPacket::ReadBootloaderInfo));
    // Overwrites one byte inside the framed packet, so the received data no longer matches its
    // CRC.
    badCrc[1] = char(0x33);
    QTest::newRow("bad CRC") << badCrc << QStringLiteral("badFrames") << quint32(0x613);
    // The bytes end before a whole CRC could follow, which also counts as a bad frame rather than
    // an unknown command.
    QTest::newRow("too short for a CRC") << hex("0F0104") << QStringLiteral("badFrames") << quint32(0x613);
    // Framing and CRC are valid here; only the command is unrecognised, so a different counter
    // must grow.
    QTest::newRow("unknown command") << BootLink::framePacket(hex("09")) << QStringLiteral("unknownCommands")
                                     << quint32(0x613);
    // A valid frame whose header is incomplete is counted as an unknown command, not as a bad
    // frame.
    QTest::newRow("header cut short") << BootLink::framePacket(hex("0100")) << QStringLiteral("unknownCommands")
                                      << quint32(0x613);
    // 3921 is the board's maxPacketSize (checked in shipsAsAMarker); the 3921 data bytes plus the
    // write header exceed it.
    QTest::newRow("longer than the bootloader's RAM")
        << BootLink::framePacket(BootPacket::writeEeprom(0xF00000, QByteArray(3921, 'x')))
        << QStringLiteral("oversized") << quint32(0x613);
    // 0x0A2 is the Family14 device whose BootInfo command mask has bit 0 clear (see
    // deviceIdWords), so its engine treats the erase as unknown.
    QTest::newRow("erase on a Family14 bootloader without it")
        << BootLink::framePacket(BootPacket::eraseFlash(0x0100, 1)) << QStringLiteral("unknownCommands")
        << quint32(0x0A2);
}

void TestSimEngine::requestsWithoutReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, counter);
    QFETCH(quint32, id);

    // The board is built directly; any other id comes from the catalog.
    SimRig rig(id == 0x613 ? SimDevice::markerBoard() : catalogDevice(id, 0));
    QVERIFY(rig.connect().answered());
    // A copy of the counters taken after connecting, so the sync traffic does not enter the
    // differences.
    const BootEngine::Stats before = rig.marker.engine().stats();
    QCOMPARE(rig.link.writePacket(frame), Result::Success);
    // Without the flush the 50 ms timeout could only mean the bytes were still in transit, not
    // that the engine dropped them.
    rig.line->flush(); // all of it has reached the bootloader
    QByteArray reply;
    QCOMPARE(rig.link.readPacket(reply, 50), Result::TimedOut);

    const BootEngine::Stats &after = rig.marker.engine().stats();
    // The loop requires exactly one for the named counter and zero for the others, so a frame
    // counted twice, or under the wrong counter, fails.
    const QMap<QString, quint64> grown{
        {QStringLiteral("badFrames"), after.badFrames - before.badFrames},
        {QStringLiteral("unknownCommands"), after.unknownCommands - before.unknownCommands},
        {QStringLiteral("oversized"), after.oversized - before.oversized},
    };
    for (auto it = grown.cbegin(); it != grown.cend(); ++it)
        QCOMPARE(it.value(), quint64(it.key() == counter ? 1 : 0));
    // The bootloader is still listening.
    QCOMPARE(rig.exchange(BootPacket(BootPacket::ReadBootloaderInfo)).size(), 10);
}

// Talks to SimMarker without a link, to trace the autobaud lock byte by byte.
void TestSimEngine::autobaudAndLoneEtx()
{
    SimMarker marker;
    SimFaults faults;
    // With silentStx at 2, the first two STX bytes get no echo; the third is echoed and locks the
    // engine.
    faults.silentStx = 2;
    marker.setFaults(faults);
    const QByteArray stx(1, BootControl::STX);
    // The info request without its leading byte, so the locking STX can stand in as that first
    // byte.
    const QByteArray infoRest = BootLink::framePacket(BootPacket(BootPacket::ReadBootloaderInfo)).mid(1);

    // The noise includes a whole info request body, yet produces no reply before lock.
    QVERIFY(marker.receive(hex("550000FF") + infoRest).isEmpty()); // noise before lock is ignored
    QVERIFY(marker.receive(stx).isEmpty());
    QVERIFY(marker.receive(stx).isEmpty());
    QCOMPARE(marker.receive(stx), stx);
    QVERIFY(marker.engine().isLocked());
    // The locking STX starts the first request.
    QCOMPARE(marker.receive(infoRest), BootEngine::frame(marker.device().bootInfoPayload()));
    QVERIFY(marker.receive(stx).isEmpty()); // locked: an STX opens a frame, no echo

    // An ETX straight after the STX that opened a frame drops the lock, and the next STX is echoed
    // again as a sync.
    QVERIFY(marker.receive(QByteArray(1, BootControl::ETX)).isEmpty());
    QVERIFY(!marker.engine().isLocked());
    QCOMPARE(marker.receive(stx), stx);
    // This reply is framed, so it is longer than the 10-byte payload.
    QVERIFY(marker.receive(infoRest).size() > 10);
    // A lone ETX between complete frames unlocks as well, not only in the middle of a frame.
    QVERIFY(marker.receive(QByteArray(1, BootControl::ETX)).isEmpty());
    QVERIFY(!marker.engine().isLocked());
}

// Checks that writes and erases aimed at the bootloader are acknowledged and counted, but leave
// its code unchanged.
void TestSimEngine::bootloaderRegionIsProtected()
{
    SimRig rig;
    QVERIFY(rig.connect().answered());
    const int f16 = DeviceFamily::Family16;
    // The board's bootloader: its top erase block of 1 KiB.
    const quint32 boot = rig.marker.device().bootloader.start;
    const QByteArray loader = rig.exchange(BootPacket::readFlash(f16, boot, 1024), nullptr, 0, 1000);
    QCOMPARE(loader.size(), 1024);
    // Fewer than 100 blank bytes means the region holds code, so any blanking of it would show in
    // the final comparison.
    QVERIFY(loader.count(char(0xFF)) < 100);

    // Right below the region: allowed and not counted.
    QCOMPARE(rig.exchange(BootPacket::writeFlash(f16, boot - 64, bytes(64, 0), 64, 2)), hex("04"));
    QCOMPARE(rig.marker.bootloaderWrites(), quint64(0));

    // Into it: acknowledged like any request, counted, and the bootloader stays intact.
    QCOMPARE(rig.exchange(BootPacket::writeFlash(f16, boot, bytes(64, 0), 64, 2)), hex("04"));
    QCOMPARE(rig.exchange(BootPacket::eraseFlash(boot, 1)), hex("03"));
    QCOMPARE(rig.exchange(BootPacket::eraseFlash(boot - 1024, 1)), hex("03"));
    QCOMPARE(rig.exchange(BootPacket::bulkErase()), hex("0B"));
    // Only the write at boot and the erase named at boot reached into the bootloader. The erase of
    // the block below it and the bulk erase are not counted.
    QCOMPARE(rig.marker.bootloaderWrites(), quint64(2));
    QCOMPARE(rig.exchange(BootPacket::readFlash(f16, boot, 1024), nullptr, 0, 1000), loader);
    // The zeros written at boot - 64 were cleared by the erase of the block below the bootloader.
    QCOMPARE(rig.exchange(BootPacket::readFlash(f16, boot - 64, 2)), hex("FFFF"));
}

// touches counts requests that reach the bootloader's erase block. refusals (bootloaderWrites)
// counts those that reach the bootloader itself. The rows separate the two.
void TestSimEngine::bootloaderBlocksAreCounted_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<quint32>("probe"); // an address the request would change
    QTest::addColumn<bool>("changed");
    QTest::addColumn<quint64>("touches");
    QTest::addColumn<quint64>("refusals");

    // The bootloader holds [0xFE00, 0x10000): its erase block starts at 0xFC00.
    const int f16 = DeviceFamily::Family16;
    QTest::newRow("write below its block") << QByteArray(BootPacket::writeFlash(f16, 0xFBC0, bytes(64, 0), 64, 2))
                                           << 0xFBC0u << true << quint64(0) << quint64(0);
    QTest::newRow("write into its block, below it")
        << QByteArray(BootPacket::writeFlash(f16, 0xFC00, bytes(64, 0), 64, 2)) << 0xFC00u << true << quint64(1)
        << quint64(0);
    QTest::newRow("write into it") << QByteArray(BootPacket::writeFlash(f16, 0xFE00, bytes(64, 0), 64, 2))
                                   << 0xFE00u << false << quint64(1) << quint64(1);
    QTest::newRow("erase of its block") << QByteArray(BootPacket::eraseFlash(0xFC00, 1)) << 0xFC00u << true
                                        << quint64(1) << quint64(1);
    QTest::newRow("erase of the block below") << QByteArray(BootPacket::eraseFlash(0xF800, 1)) << 0xF800u << true
                                              << quint64(0) << quint64(0);
}

void TestSimEngine::bootloaderBlocksAreCounted()
{
    QFETCH(QByteArray, request);
    QFETCH(quint32, probe);
    QFETCH(bool, changed);
    QFETCH(quint64, touches);
    QFETCH(quint64, refusals);

    // Shrinks the bootloader to the upper half of its erase block, so 0xFC00 to 0xFDFF shares its
    // block but lies outside it.
    SimDevice device = SimDevice::markerBoard();
    device.bootloader = {0xFE00, 0x10000};
    QCOMPARE(device.bootloaderBlocks(), (MemoryRange{0xFC00, 0x10000}));
    SimRig rig(device);
    QVERIFY(rig.connect().answered());
    // Words that both an erase and a write of zeros would change.
    for (quint32 a : {0xF800u, 0xFBC0u, 0xFC00u})
        rig.marker.memory().setProgramWord(a / 2, 0x0F0F);
    const quint32 before = rig.simWord(probe);
    const QByteArray loader = rig.exchange(BootPacket::readFlash(DeviceFamily::Family16, 0xFE00, 512), nullptr, 0, 1000);

    Result result = Result::Success;
    rig.exchange(request, &result);
    QCOMPARE(result, Result::Success);
    QCOMPARE(rig.simWord(probe) != before, changed);
    QCOMPARE(rig.marker.bootloaderTouches(), touches);
    QCOMPARE(rig.marker.bootloaderWrites(), refusals);
    // Whatever the row did, the 512 bytes of bootloader must read back unchanged.
    QCOMPARE(rig.exchange(BootPacket::readFlash(DeviceFamily::Family16, 0xFE00, 512), nullptr, 0, 1000), loader);
}

void TestSimEngine::unalignedEraseIsRefused_data()
{
    addDeviceColumn();
    addDeviceRows();
}

void TestSimEngine::unalignedEraseIsRefused()
{
    QFETCH(quint32, id);
    QFETCH(int, family);
    const SimDevice device = catalogDevice(id, family);
    SimRig rig(device, SimMarker::Contents::Erased);
    QVERIFY(rig.connect().answered());

    // Two blocks of zeros; an erase half a block off the grid is acknowledged and does nothing.
    const quint32 block = device.eraseBlockSize;
    // Two blocks past the start, so the block below base and the blocks above base + 2 * block do
    // not take part.
    const quint32 base = device.flash.start + 2 * block;
    SimMemory &memory = rig.marker.memory();
    for (quint32 a = base; a < base + 2 * block; a += device.addressesPerWord())
        memory.setProgramWord(quint32(memory.programIndex(a)), 0);
    Result result = Result::Success;
    // With a 1024-address block, the erase names base + 512. It is counted once as unaligned and
    // leaves every zero in place, including those on both sides of the half-block point.
    rig.exchange(BootPacket::eraseFlash(base + block / 2, 1), &result, 0, 1000);
    QCOMPARE(result, Result::Success);
    QCOMPARE(rig.marker.engine().stats().unalignedErases, quint64(1));
    QCOMPARE(rig.simWord(base), 0u);
    QCOMPARE(rig.simWord(base + block / 2), 0u);
    QCOMPARE(rig.simWord(base + block + block / 2), 0u);

    // On the grid it erases the named block.
    rig.exchange(BootPacket::eraseFlash(base + block, 1), &result, 0, 1000);
    QCOMPARE(result, Result::Success);
    // The aligned erase does not raise the unaligned counter.
    QCOMPARE(rig.marker.engine().stats().unalignedErases, quint64(1));
    QCOMPARE(rig.simWord(base + block), device.blankValue());
    // The first and last words of the named block are blank, while base, in the block below, keeps
    // its zero, so a one-block erase clears only that block.
    QCOMPARE(rig.simWord(base + 2 * block - device.addressesPerWord()), device.blankValue());
    QCOMPARE(rig.simWord(base), 0u);
}

void TestSimEngine::family32WritesWhatTheBlockCountSays_data()
{
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("written");

    // Write blocks of 512 bytes; the three padding bytes after the header are not data.
    QTest::newRow("one block") << 512 << 1 << 512;
    QTest::newRow("two blocks") << 1024 << 2 << 1024;
    // Worked example: 1024 bytes with a count of one write only 512, so the word at start + 508 is
    // written and the word at start + 512 stays blank.
    QTest::newRow("more data than counted: the rest ignored") << 1024 << 1 << 512;
    QTest::newRow("less data than counted: what came") << 256 << 1 << 256;
}

void TestSimEngine::family32WritesWhatTheBlockCountSays()
{
    QFETCH(int, dataBytes);
    QFETCH(int, blocks);
    QFETCH(int, written);

    const SimDevice device = catalogDevice(0x53, DeviceFamily::Family32);
    // The rows assume 512-byte write blocks.
    QCOMPARE(device.writeBlockBytes(), 512u);
    SimRig rig(device, SimMarker::Contents::Erased);
    QVERIFY(rig.connect().answered());

    QByteArray data;
    for (int i = 0; i < dataBytes; ++i)
        data.append(char(i & 0x7F)); // never all ones, so every written word shows
    BootPacket packet = BootPacket::writeFlash(DeviceFamily::Family32, device.flash.start, data, 512, 4);
    packet.setBlocks(quint8(blocks));
    Result result = Result::Success;
    rig.exchange(packet, &result, 0, 1000);
    QCOMPARE(result, Result::Success);

    // Little-endian assembly of the first four data bytes, 00 01 02 03, gives 0x03020100.
    const quint32 firstWord = quint32(quint8(data[0])) | quint32(quint8(data[1])) << 8
        | quint32(quint8(data[2])) << 16 | quint32(quint8(data[3])) << 24;
    QCOMPARE(rig.simWord(device.flash.start), firstWord);
    // The last word that should hold data must differ from blank, and the word right after it must
    // be blank, which pins the end of the write exactly.
    QVERIFY(rig.simWord(device.flash.start + quint32(written) - 4) != device.blankValue());
    QCOMPARE(rig.simWord(device.flash.start + quint32(written)), device.blankValue());
}

// Only the Family14 device without erase, 0x0A2, has writes that replace whole words.
void TestSimEngine::wordWritesFollowTheFamily_data()
{
    addDeviceColumn();
    QTest::addColumn<bool>("writeErases");
    QTest::newRow("Family14 with erase: bits only clear") << quint32(0x0A1) << int(DeviceFamily::Family14) << false;
    QTest::newRow("Family14 without erase: each write erases") << quint32(0x0A2) << int(DeviceFamily::Family14)
                                                               << true;
    QTest::newRow("Family24: bits only clear") << quint32(0x0B3) << int(DeviceFamily::Family24) << false;
    QTest::newRow("Family32: bits only clear") << quint32(0x53) << int(DeviceFamily::Family32) << false;
}

void TestSimEngine::wordWritesFollowTheFamily()
{
    QFETCH(quint32, id);
    QFETCH(int, family);
    QFETCH(bool, writeErases);
    const SimDevice device = catalogDevice(id, family);
    SimRig rig(device, SimMarker::Contents::Erased);
    QVERIFY(rig.connect().answered());

    // One write block of words, written twice with different patterns and no erase between.
    const quint32 words = device.writeBlockSize / device.addressesPerWord();
    // Starts one write block in, so the words just before and just after the block can be checked
    // for untouched blank.
    const quint32 address = device.flash.start + device.writeBlockSize;
    auto block = [&](quint32 pattern) {
        QByteArray data;
        for (quint32 w = 0; w < words; ++w) {
            for (quint32 b = 0; b < device.wireBytesPerWord(); ++b)
                data.append(char((pattern >> (8 * b)) & 0xFF));
        }
        return data;
    };
    // Masked with blankValue, so no pattern sets a bit the word cannot hold.
    const quint32 first = 0x0F0F0F0F & device.blankValue();
    const quint32 second = 0x33333333 & device.blankValue();
    for (quint32 pattern : {first, second}) {
        Result result = Result::Success;
        rig.exchange(BootPacket::writeFlash(family, address, block(pattern), int(device.writeBlockSize),
                                            int(device.bytesPerWordFlash)),
                     &result, 0, 200);
        QCOMPARE(result, Result::Success);
    }
    // If bits only clear, 0x0F0F0F0F & 0x33333333 = 0x03030303 (masked the same way). If each
    // write erases, the second pattern stands alone.
    const quint32 expected = writeErases ? second : (first & second);
    const QByteArray back = rig.exchange(BootPacket::readFlash(family, address, quint16(words)), nullptr, 0, 200);
    QCOMPARE(back.toHex(), block(expected).toHex());
    // Neighbouring words are untouched.
    QCOMPARE(rig.marker.memory().programWord(quint32(rig.marker.memory().programIndex(address)) - 1),
             device.blankValue());
    // The word at index + words is the first one past the block.
    QCOMPARE(rig.marker.memory().programWord(quint32(rig.marker.memory().programIndex(address)) + words),
             device.blankValue());
}

// inBootInfo sets bootInfoHasDeviceId, which decides whether BootInfo itself carries the id.
void TestSimEngine::deviceIdWords_data()
{
    addDeviceColumn();
    QTest::addColumn<bool>("inBootInfo");
    QTest::newRow("board Family16") << quint32(0x613) << int(DeviceFamily::Family16) << false;
    QTest::newRow("board, id in BootInfo") << quint32(0x613) << int(DeviceFamily::Family16) << true;
    QTest::newRow("Family14 with erase") << quint32(0x0A1) << int(DeviceFamily::Family14) << false;
    QTest::newRow("Family14 without erase") << quint32(0x0A2) << int(DeviceFamily::Family14) << false;
    QTest::newRow("Family24") << quint32(0x0B3) << int(DeviceFamily::Family24) << false;
    QTest::newRow("Family32") << quint32(0x53) << int(DeviceFamily::Family32) << true;
}

void TestSimEngine::deviceIdWords()
{
    QFETCH(quint32, id);
    QFETCH(int, family);
    QFETCH(bool, inBootInfo);

    SimDevice device = catalogDevice(id, family);
    device.bootInfoHasDeviceId = inBootInfo;
    SimRig rig(device);
    const BootInfo info = rig.connect();
    QVERIFY(info.answered());
    QCOMPARE(int(info.familyId), family);
    QCOMPARE(info.startBootloader, device.bootloader.start);
    QCOMPARE(info.endBootloader, device.bootloader.end);
    // Bit 0 of the command mask is clear only for 0x0A2, the device that counts erase as an
    // unknown command in requestsWithoutReply.
    QCOMPARE(bool(info.commandMask & 1), id != 0x0A2);
    // Without the flag, BootInfo reports a device id of 0.
    QCOMPARE(quint32(info.deviceId), inBootInfo ? id : 0u);

    // readDeviceId must find the id even when BootInfo leaves it out. The board expects revision
    // 2; every other device expects 1.
    const DeviceIdentity identity = rig.link.readDeviceId(family);
    QCOMPARE(identity.deviceId, id);
    QCOMPARE(identity.revision, quint32(id == 0x613 ? 2 : 1));
}

// The hard-coded marker board must match the database's profile for 0x613 and ship with valid
// contents.
void TestSimEngine::shipsAsAMarker()
{
    DeviceCatalog catalog;
    catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
    DeviceProfile profile;
    QVERIFY(catalog.lookup(profile, 0x613, DeviceFamily::Family16));
    const SimDevice fromDatabase = SimDevice::fromProfile(profile);
    const SimDevice board = SimDevice::markerBoard();
    // What the bootloader reports of itself: the top erase block of program memory.
    QCOMPARE(board.bootloader, (MemoryRange{board.flash.end - board.eraseBlockSize, board.flash.end}));
    QCOMPARE(fromDatabase.flash, board.flash);
    QCOMPARE(fromDatabase.eeprom, board.eeprom);
    QCOMPARE(fromDatabase.config, board.config);
    QCOMPARE(fromDatabase.bootloader, board.bootloader);
    QCOMPARE(fromDatabase.configDefaults.toHex(), board.configDefaults.toHex());
    // This limit is the 3921 that the oversized row in requestsWithoutReply exceeds.
    QCOMPARE(fromDatabase.maxPacketSize(), 3921u);

    SimMarker marker;
    // The profile is given the board's bootloader range before judging the reset vector against
    // it.
    profile.startBootloader = board.bootloader.start;
    profile.endBootloader = board.bootloader.end;
    quint32 words[4];
    for (quint32 i = 0; i < 4; ++i)
        words[i] = marker.memory().programWord(i);
    QVERIFY(profile.hasValidResetVector(words));
    QVERIFY(profile.resetVectorJumpsToBootloader(words));
    // The firmware's own start sits right below the bootloader, where it jumps to start it.
    const quint32 below = (board.bootloader.start - 4) / 2;
    QCOMPARE(marker.memory().programWord(below) & 0xFF00, 0xEF00u);
    QCOMPARE(marker.memory().programWord(below + 1) & 0xFF00, 0xF000u);

    const QByteArray &eeprom = marker.memory().eeprom();
    // The same three bytes the firmware-version row in commands_data reads at 0xF00000 + 220.
    QCOMPARE(eeprom.mid(220, 3), hex("010003"));
    QCOMPARE(eeprom.mid(1, 3), hex("000196")); // semi-auto, ROF cap on, 15.0 bps
    QVERIFY(eeprom.mid(512).count(char(0xFF)) < 512); // a boot screen is there
}

void TestSimEngine::stateFileRoundTrip_data()
{
    addDeviceColumn();
    addDeviceRows();
}

// Changes one spot in each memory area, saves, loads into an erased marker with the same device,
// and compares every area.
void TestSimEngine::stateFileRoundTrip()
{
    QFETCH(quint32, id);
    QFETCH(int, family);
    const SimDevice device = catalogDevice(id, family);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.hex"));

    SimMarker original(device);
    SimMemory &memory = original.memory();
    memory.setProgramWord(1, 0x12345678);
    // Program word 1 is set to a non-blank value and the last word to 0, so both ends of the
    // program area are exercised. The isEmpty guards skip areas a device lacks.
    memory.setProgramWord(memory.programWordCount() - 1, 0);
    if (!memory.eeprom().isEmpty())
        memory.eeprom()[memory.eeprom().size() - 1] = char(0x42);
    if (!memory.config().isEmpty())
        memory.config()[0] = char(0x5A);
    if (!memory.user().isEmpty())
        memory.user()[0] = char(0x00);
    QString error;
    QVERIFY2(saveSimState(memory, path, &error), qPrintable(error));

    SimMarker restored(device, SimMarker::Contents::Erased);
    QVERIFY2(loadSimState(restored.memory(), path, &error), qPrintable(error));
    // Compares word by word and stops at the first difference with its index, instead of printing
    // two whole memories.
    for (quint32 i = 0; i < memory.programWordCount(); ++i) {
        if (restored.memory().programWord(i) != memory.programWord(i))
            QFAIL(qPrintable(QStringLiteral("program word %1 differs").arg(i)));
    }
    QCOMPARE(restored.memory().eeprom(), memory.eeprom());
    QCOMPARE(restored.memory().config(), memory.config());
    QCOMPARE(restored.memory().user(), memory.user());
}

void TestSimEngine::stateFileRejectsDamage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(":020000040000FA\n:0400000001EF7EF09F\n:00000001FF\n"); // second record's sum is off
    file.close();

    SimMarker marker;
    const quint32 before = marker.memory().programWord(0);
    QString error;
    QVERIFY(!loadSimState(marker.memory(), path, &error));
    QVERIFY2(error.contains(QStringLiteral("line 2")), qPrintable(error));
    QCOMPARE(marker.memory().programWord(0), before);
    QVERIFY(!loadSimState(marker.memory(), dir.filePath(QStringLiteral("missing.hex")), &error));
}

void TestSimEngine::writeCountersCountWhatReachedMemory_data()
{
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<quint64>("erasedBlocks");
    QTest::addColumn<quint64>("writtenBlocks");
    QTest::addColumn<quint64>("eepromBytes");

    const int f16 = DeviceFamily::Family16;
    BootPacket countedShort = BootPacket::writeFlash(f16, 0xD000, bytes(128, 0), 64, 2);
    countedShort.setBlocks(1);
    QTest::newRow("reads count nothing")
        << QList<QByteArray>{BootPacket::readFlash(f16, 0, 64), BootPacket::readEeprom(0xF00000, 16)}
        << quint64(0) << quint64(0) << quint64(0);
    // Three blocks counted downward from the block at 0xC800.
    QTest::newRow("EraseFlash of three blocks") << QList<QByteArray>{BootPacket::eraseFlash(0xC800, 3)}
                                                << quint64(3) << quint64(0) << quint64(0);
    // 0xC200 is half a 1 KiB block off the grid, so nothing is erased and nothing counted.
    QTest::newRow("erase off the grid erases nothing")
        << QList<QByteArray>{BootPacket::eraseFlash(0xC200, 1)} << quint64(0) << quint64(0) << quint64(0);
    // 64 KiB of program memory in 1 KiB blocks gives 64 blocks, less the bootloader's one: 63.
    QTest::newRow("bulk erase: every block outside the bootloader")
        << QList<QByteArray>{BootPacket::bulkErase()} << quint64(63) << quint64(0) << quint64(0);
    // 128 bytes at 64 per write block give two written blocks; countedShort adds one more, for
    // three.
    QTest::newRow("two write blocks, then one the count bounds")
        << QList<QByteArray>{BootPacket::writeFlash(f16, 0xC000, bytes(128, 0), 64, 2), countedShort}
        << quint64(0) << quint64(3) << quint64(0);
    // The board's bootloader holds its top erase block: what it refuses is not counted.
    QTest::newRow("EraseFlash from the bootloader's block downwards")
        << QList<QByteArray>{BootPacket::eraseFlash(SimDevice::markerBoard().bootloader.start, 2)}
        << quint64(1) << quint64(0) << quint64(0);
    // Three EEPROM bytes plus one.
    QTest::newRow("EEPROM bytes") << QList<QByteArray>{BootPacket::writeEeprom(0xF00200, hex("AA5504")),
                                                       BootPacket::writeEeprom(0xF00010, hex("01"))}
                                  << quint64(0) << quint64(0) << quint64(4);
}

void TestSimEngine::writeCountersCountWhatReachedMemory()
{
    QFETCH(QList<QByteArray>, requests);
    QFETCH(quint64, erasedBlocks);
    QFETCH(quint64, writtenBlocks);
    QFETCH(quint64, eepromBytes);
    SimRig rig;
    QVERIFY(rig.connect().answered());
    for (const QByteArray &request : requests) {
        Result result = Result::Success;
        rig.exchange(request, &result, 0, 1000);
        QCOMPARE(result, Result::Success);
    }
    QCOMPARE(rig.marker.erasedBlocks(), erasedBlocks);
    QCOMPARE(rig.marker.writtenBlocks(), writtenBlocks);
    QCOMPARE(rig.marker.eepromBytesWritten(), eepromBytes);

    // With flash timing on, the answers wait for exactly that work: figures far apart, so the
    // held time tells the three counts apart.
    SimMarker timed;
    timed.setFlashTiming({1, 1000, 1000000});
    // A fresh marker echoes the first STX and locks; the info request completes the handshake
    // before the timed requests.
    QCOMPARE(timed.receive(QByteArray(1, BootControl::STX)), QByteArray(1, BootControl::STX));
    timed.receive(BootLink::framePacket(BootPacket(BootPacket::ReadBootloaderInfo)).mid(1));
    qint64 heldNs = 0;
    for (const QByteArray &request : requests) {
        qint64 hold = -1;
        QVERIFY(!timed.receive(BootLink::framePacket(request), &hold).isEmpty());
        heldNs += hold;
    }
    // The sum of the hold times must equal the weighted counts exactly, so timing is charged only
    // for work that reached memory.
    QCOMPARE(heldNs, qint64(erasedBlocks + 1000 * writtenBlocks + 1000000 * eepromBytes));
}

void TestSimEngine::lineRatesFollowTheHost_data()
{
    // Each step: what the host sends at which rate, and whether the bootloader's answer
    // reaches it as sent. "reset" resets the target (the reset line, or a pty closed).
    QTest::addColumn<qint32>("limit");
    QTest::addColumn<QStringList>("steps");

    // At the limit, the locked rate carries requests and replies both ways.
    QTest::newRow("the locked rate carries both ways")
        << 230400 << QStringList{"sync 230400 yes", "rest 230400 yes", "request 230400 yes"};
    // After locking at 115200, requests at 57600 are garbage, and an ETX at 57600 does not unlock.
    // An ETX at 115200 does, after which a sync at 57600 locks anew.
    QTest::newRow("another rate is garbage until a lone ETX at the locked one")
        << 0 << QStringList{"sync 115200 yes", "rest 115200 yes", "request 57600 no", "etx 57600 no",
                            "request 57600 no", "etx 115200 no", "sync 57600 yes", "rest 57600 yes"};
    // A sync above the limit locks to garbage, and after that nothing at the limit gets through
    // until the reset.
    QTest::newRow("a rate above the limit locks to garbage: no ETX helps, a reset does")
        << 230400 << QStringList{"sync 460800 no", "sync 230400 no", "etx 230400 no", "sync 230400 no",
                                 "reset", "sync 230400 yes", "rest 230400 yes"};
    QTest::newRow("locked below the limit, the host above it")
        << 230400 << QStringList{"sync 115200 yes", "rest 460800 no", "request 115200 yes"};
    QTest::newRow("no limit: any rate locks")
        << 0 << QStringList{"sync 6000000 yes", "rest 6000000 yes"};
}

// Each step is "what rate yes/no" or "reset". sync sends STX and expects its echo; rest sends the
// info request without its first byte; etx sends a lone ETX and expects nothing; any other word
// sends the whole request. Both rest and request expect the framed info reply.
void TestSimEngine::lineRatesFollowTheHost()
{
    QFETCH(qint32, limit);
    QFETCH(QStringList, steps);
    SimMarker marker;
    marker.lineRates().setMaxBaud(limit);
    const QByteArray stx(1, BootControl::STX);
    const QByteArray request = BootLink::framePacket(BootPacket(BootPacket::ReadBootloaderInfo));
    const QByteArray reply = BootEngine::frame(marker.device().bootInfoPayload());
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ');
        if (words.at(0) == QLatin1String("reset")) {
            // A reset step carries no rate, so the loop moves on before words.at(1) is read.
            marker.resetIntoBootloader();
            continue;
        }
        const QString &what = words.at(0);
        const QByteArray sent = what == QLatin1String("sync") ? stx
            : what == QLatin1String("rest")                   ? request.mid(1)
            : what == QLatin1String("etx")                    ? QByteArray(1, BootControl::ETX)
                                                              : request;
        const QByteArray clear = what == QLatin1String("sync") ? stx
            : what == QLatin1String("etx")                     ? QByteArray()
                                                               : reply;
        // The step's second word is the baud rate at which the marker receives the bytes.
        const QByteArray answer = marker.receiveAt(sent, words.at(1).toInt());
        if (words.at(2) == QLatin1String("yes"))
            QVERIFY2(answer == clear, qPrintable(step));
        else // nothing a host could take for an answer: garbage holds no STX
            QVERIFY2(!answer.contains(BootControl::STX), qPrintable(step));
    }
}

void TestSimEngine::writeIntoTheBootloaderCountsWhatWasTaken_data()
{
    // Family14's packets hold one write block only.
    addDeviceColumn();
    QTest::newRow("board Family16") << quint32(0x613) << int(DeviceFamily::Family16);
    QTest::newRow("Family24") << quint32(0x0B3) << int(DeviceFamily::Family24);
    QTest::newRow("Family32") << quint32(0x53) << int(DeviceFamily::Family32);
}

// Two write blocks in one request, the second the first of the bootloader's region: one
// reached memory, however the family addresses its words.
void TestSimEngine::writeIntoTheBootloaderCountsWhatWasTaken()
{
    QFETCH(quint32, id);
    QFETCH(int, family);
    const SimDevice device = catalogDevice(id, family);
    QVERIFY(!device.bootloader.isEmpty());
    SimRig rig(device, SimMarker::Contents::Erased);
    QVERIFY(rig.connect().answered());

    // The start of the write block just below the bootloader; with two blocks of data, the second
    // lands on bootloader.start.
    const quint32 below = device.bootloader.start - device.writeBlockSize;
    const QByteArray data(int(2 * device.writeBlockBytes()), char(0x12));
    Result result = Result::Success;
    rig.exchange(BootPacket::writeFlash(family, below, data, int(device.writeBlockSize),
                                        int(device.bytesPerWordFlash)),
                 &result, 0, 1000);
    QCOMPARE(result, Result::Success);
    // The first block reached memory, but only the second is counted as a bootloader write, and
    // writtenBlocks counts only the block that was taken.
    QVERIFY(rig.simWord(below) != device.blankValue());
    QCOMPARE(rig.marker.bootloaderWrites(), quint64(1));
    QCOMPARE(rig.marker.writtenBlocks(), quint64(1));
}

void TestSimEngine::offGridCrcRequests_data()
{
    QTest::addColumn<SimFaults::OffGridCrc>("mode");
    QTest::newRow("served") << SimFaults::OffGridCrc::Served;
    QTest::newRow("silent") << SimFaults::OffGridCrc::Silent;
    QTest::newRow("short") << SimFaults::OffGridCrc::Short;
    QTest::newRow("from the block start") << SimFaults::OffGridCrc::FromBlockStart;
}

// Sets the fault mode after connecting, so the sync is unaffected.
void TestSimEngine::offGridCrcRequests()
{
    // Requests on the erase-block grid are answered alike in every mode; one that starts half
    // a block past it as the mode says.
    QFETCH(SimFaults::OffGridCrc, mode);
    SimRig rig;
    QVERIFY(rig.connect().answered());
    SimFaults faults;
    faults.offGridCrc = mode;
    rig.marker.setFaults(faults);
    const int f16 = DeviceFamily::Family16;
    auto crcs = [&](quint32 start, quint16 blocks, Result *result) {
        QByteArray raw;
        *result = rig.link.writePacket(BootPacket::readFlashCrc(f16, start, blocks).frame());
        if (*result == Result::Success)
            *result = rig.link.readPacketRaw(raw, 1000);
        return raw;
    };
    Result result = Result::Success;
    // Three blocks from 0x0400 lie on the 1 KiB grid and give three two-byte CRCs.
    const QByteArray onGrid = crcs(0x0400, 3, &result);
    QCOMPARE(result, Result::Success);
    QCOMPARE(onGrid.size(), 6);

    // Served: the words of [0x600, 0xC00) read back give the first two values.
    QByteArray words;
    // Four 0x200-byte reads cover 0x600 to 0xDFF, two 1 KiB spans from the off-grid start. Their
    // CRCs are carried across the spans as in flashCrcMatchesReadBack.
    for (quint32 a = 0x0600; a < 0x0E00; a += 0x200)
        words += rig.exchange(BootPacket::readFlash(f16, a, 0x200), &result, 0, 1000);
    Crc16 crc;
    QByteArray served;
    for (int block = 0; block < 2; ++block) {
        crc.update(words.constData() + block * 0x400, 0x400);
        served.append(char(crc.value() & 0xFF)).append(char(crc.value() >> 8));
    }

    // 0x600 is half a block past 0x400.
    const QByteArray offGrid = crcs(0x0600, 2, &result);
    switch (mode) {
    case SimFaults::OffGridCrc::Served:
        QCOMPARE(offGrid.toHex(), served.toHex());
        break;
    case SimFaults::OffGridCrc::Silent: QCOMPARE(result, Result::TimedOut); break;
    case SimFaults::OffGridCrc::Short:
        QCOMPARE(offGrid.toHex(), served.left(2).toHex());
        break;
    case SimFaults::OffGridCrc::FromBlockStart:
        // FromBlockStart answers as if the request began at 0x400: the first two CRCs of the
        // on-grid reply.
        QCOMPARE(offGrid.toHex(), onGrid.left(4).toHex());
        break;
    }
    // In every mode, only the off-grid request is counted.
    QCOMPARE(rig.marker.engine().stats().offGridCrcRequests, quint64(1));
}

// Builds main on QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
