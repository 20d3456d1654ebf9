/*
 * Drives the reader, writer and verifier of a marker session against a simulated board (SimRig),
 * or against a line that plays back canned replies. Each case checks the requests sent, the status
 * texts and progress reports emitted, and the memory left on image and board. Every slot builds
 * its own rig or controller, so no state carries from one case to the next. The helpers in the
 * anonymous namespace build random or patterned images, run the erase, write and CRC verify
 * sequence in that order, and list flash words where board and image disagree. The abort cases
 * show that an abort request stays in force across steps until the session's abort token is
 * cleared.
 */
#include "bootpacket.h"
#include "cannedline.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "imageslots.h"
#include "progressrule.h"
#include "result.h"
#include "scriptedperson.h"
#include "simrig.h"
#include "writeplanner.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// Registers SimRow with the meta-type system, so roundTripPerFamily_data can use it as a QTest
// column and QFETCH can take it back out.
Q_DECLARE_METATYPE(SimRow)

namespace {

// Fill value for image words that a read must leave alone. A word still equal to it after a read
// shows the reader stored nothing there, as in the check one word past a requested end.
constexpr quint32 Sentinel = 0xDEADBEEF;

// Builds the QList<quint32> that the address and count columns hold, so data rows can give those
// lists inline.
QList<quint32> ints(std::initializer_list<quint32> values) { return QList<quint32>(values); }

// Random runs of data over program memory, some inside the bootloader's region.
MemoryImage randomImage(const DeviceProfile &p, quint32 seed)
{
    MemoryImage image(&p);
    // Starting blank means every word the runs below skip holds the profile's blank value, so only
    // the chosen runs count as data.
    image.blank();
    QRandomGenerator rng(seed);
    // Address distance between program words, taken from the profile so that addresses and word
    // indices line up for every family.
    const quint32 step = p.nextWordAddress(0);
    const quint32 words = (p.endFlash - p.startFlash) / step;
    for (int run = 0; run < 6; ++run) {
        // The start word is anywhere in flash; bounded() needs words above zero.
        const quint32 first = rng.bounded(words);
        // bounded(low, high) excludes high, hence the +1: a run is 1 word up to the smaller of the
        // words left and three erase blocks' worth. With 0x400-address blocks and step 2, the cap
        // is 3 * 0x400 / 2 = 1536 words.
        const quint32 length = rng.bounded(1u, qMin(words - first, 3 * p.eraseBlockSize / step) + 1);
        for (quint32 w = first; w < first + length && w < words; ++w)
            image.setProgramWord(p.wordIndex(p.startFlash + w * step), rng.generate() & p.blankValue);
    }
    // The bootloader's words get a fixed value only when it lies wholly inside flash, so a writer
    // that sent them would show in the board's bootloaderWrites count and in its memory.
    if (p.startBootloader >= p.startFlash && p.endBootloader <= p.endFlash) {
        for (quint32 a = p.startBootloader; a < p.endBootloader; a = p.nextWordAddress(a))
            image.setProgramWord(p.wordIndex(a), 0x1234 & p.blankValue);
    }
    // Configuration words in program memory, so that a plan with Write Config puts them back.
    if (p.configInFlash()) {
        // Values are masked to the blank value with bit 0 cleared.
        for (quint32 a = p.startConfig; a < p.endConfig; a = p.nextWordAddress(a))
            image.setProgramWord(p.wordIndex(a), rng.generate() & p.blankValue & ~1u);
    }
    // Every EEPROM byte gets a random value 0..255.
    for (int i = 0; i < MemoryImage::EepromBytes; ++i)
        image.setEepromByte(i, rng.bounded(256));
    // Separate configuration bytes are packed two to a slot: an even offset is the low byte, an
    // odd offset the high byte. Each random byte is masked to the word's implemented bits, so a
    // readback can match it exactly.
    for (const ConfigWord &w : p.configWords) {
        const quint32 offset = w.address - p.startConfig;
        const quint32 byte = rng.bounded(256) & w.implementedBits;
        quint32 slot = image.configSlot(offset / 2);
        // Worked example: offset 5 goes to slot 2, bits 8..15, and the low byte of that slot is
        // kept.
        slot = offset % 2 ? (slot & ~0xFF00u) | (byte << 8) : (slot & ~0xFFu) | byte;
        image.setConfigSlot(offset / 2, slot);
    }
    return image;
}

// Addresses outside the bootloader where the simulator's flash differs from the image.
QList<quint32> flashDifferences(const SimRig &rig, const MemoryImage &image)
{
    // Lists every flash word outside the bootloader whose implemented bits differ; an empty list
    // means the board matches the image.
    const DeviceProfile &p = rig.profile;
    QList<quint32> out;
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        // Skipped because randomImage puts values in the bootloader that are not meant to reach
        // the board.
        if (a >= p.startBootloader && a < p.endBootloader)
            continue;
        // XOR finds differing bits and the blank-value mask drops unimplemented ones. A family
        // with 0x3FFF as blank compares only 14 bits.
        if (((image.programWord(p.wordIndex(a)) ^ rig.simWord(a)) & p.blankValue) != 0)
            out.append(a);
    }
    return out;
}

// Erase Device, write and CRC verify, as the firmware update drives them.
Result eraseWriteVerify(SimRig &rig, DeviceWriter &writer, DeviceVerifier &verifier,
                        const MemoryImage &image)
{
    // Only Write Config is set; the other options take their defaults.
    const WriteOptions options{.writeConfig = true};
    WritePlanner planner(rig.profile, options);
    MemoryRangeList eraseList;
    // The planner gets the image so it can see what the image holds. The family32 case shows that
    // an image with configuration may have the configuration page erased, and one without may not.
    planner.planErase(eraseList, &image);
    // A failed erase returns its result at once, so nothing is written over memory in an unknown
    // state.
    if (const Result result = writer.eraseRanges(eraseList); result != Result::Success)
        return result;
    // The write and verify steps take Write Config from the session's options, not from the
    // planner's copy, so it is set there before each of them.
    rig.session.writeOptions().writeConfig = true;
    if (const Result result = writer.writeFlash(image, rig.profile.startFlash, rig.profile.endFlash);
        result != Result::Success)
        return result;
    rig.session.writeOptions().writeConfig = true;
    return verifier.verify(image, rig.profile.startFlash, rig.profile.endFlash);
}

// Eight erase blocks of data from address 0, written to the simulated board.
MemoryImage writtenImage(SimRig &rig)
{
    // Fills addresses 0..0x2000 (eight blocks of 0x400) with (a * 3) & 0xFFFE; for example,
    // address 0x10 holds 0x30.
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (quint32 a = 0; a < 0x2000; a += 2)
        image.setProgramWord(p.wordIndex(a), (a * 3) & 0xFFFE);
    const Result written = rig.session.writer().writeFlash(image, p.startFlash, p.endFlash);
    // qFatal ends the run, since every check that follows compares against this write.
    if (written != Result::Success)
        qFatal("the image could not be written: %d", int(written));
    return image;
}

// Block 2 of the eight written differs; a blank block of the image holds data.
void damageTwoBlocks(SimRig &rig)
{
    // Changes the simulator's memory directly, without any bootloader request, as damage would.
    SimMemory &memory = rig.marker.memory();
    // 0x0A10 lies in 0x0800..0x0C00, block 2 of the written data, so the verify should ask to
    // rewrite that block.
    memory.setProgramWord(quint32(memory.programIndex(0x0A10)), 0x1111);
    // 0x3000 lies past the written 0x2000, where the image is blank, so the verify should ask to
    // erase that block rather than rewrite it.
    memory.setProgramWord(quint32(memory.programIndex(0x3000)), 0x2222);
}

} // namespace

// Each private slot runs as one Qt Test case; a slot ending in _data supplies the rows that its
// namesake fetches with QFETCH.
class DeviceOperationsTest : public QObject
{
    Q_OBJECT

private slots:
    void readFlashRequestsPerFamily_data();
    void readFlashRequestsPerFamily();
    void oddPacketSizesReadWholeWords_data();
    void oddPacketSizesReadWholeWords();
    void progressReachesTheTotal();
    void readEepromAndConfig();
    void abortWhileSecondChunkOutstanding();
    void eraseGroupsBlocksTopDown();
    void eraseFamilyRules();
    void eraseThatCannotProgressFails_data();
    void eraseThatCannotProgressFails();
    void writeEepromChunks();
    void writeConfigSplitsAtGaps();
    void abortDuringFlashWrite();
    void verifyReportsOnlyTheFailingBlocks();
    void repairMendsWhatVerifyFound();
    void verifyTestsAbortBetweenRanges();
    void abortBeforeAStepIsNotLost();
    void imageWithoutProgramDataIsNeverWritten_data();
    void imageWithoutProgramDataIsNeverWritten();
    void family32ConfigurationKeptUnlessWritten();
    void roundTripPerFamily_data();
    void roundTripPerFamily();
    void faultInjectionNeverPassesWrongMemory_data();
    void faultInjectionNeverPassesWrongMemory();
    void badRepliesEndWithACode_data();
    void badRepliesEndWithACode();
    void stalledPeerTimesOut();
    void profileLargerThanImageIsRefused();
    void rangeEndingInsideAWordEnds();
};

void DeviceOperationsTest::readFlashRequestsPerFamily_data()
{
    // Index into simRows(), which picks the simulated device family.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("maxPacket"); // 0: the reader's default
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("end");
    // Expected start address of each ReadFlash request, as sent on the wire.
    QTest::addColumn<QList<quint32>>("addresses");
    // Expected 16-bit count field of each request.
    QTest::addColumn<QList<quint32>>("counts");
    QTest::addColumn<QStringList>("texts");

    // 0x8000 bytes in 14336-byte replies: 14336 + 14336 + 4096 = 32768, with the second request at
    // 14336 = 0x3800.
    QTest::newRow("Family16: 14336, 14336, 4096")
        << 0 << 14336 << 0x0u << 0x8000u << ints({0x0000, 0x3800, 0x7000}) << ints({14336, 14336, 4096})
        << QStringList{"Reading address: 0", "Reading address: 3800h", "Reading address: 7000h"};
    QTest::newRow("one chunk, one text") << 0 << 14336 << 0x0u << 0x100u << ints({0x0000})
                                         << ints({256}) << QStringList{"Reading address: 0"};
    // Addresses advance one per word here, so 0x400 addresses need two requests of 512 words, the
    // second at 0x200.
    QTest::newRow("Family14: counts in words")
        << 1 << 1024 << 0x0u << 0x400u << ints({0x000, 0x200}) << ints({512, 512})
        << QStringList{"Reading address: 0", "Reading address: 200h"};
    // 14336 is not a multiple of 3, so replies keep 14334 bytes: 4778 words at two addresses each.
    // The rest of 0x4000 is 16384 - 9556 = 6828 addresses, which is 3414 words.
    QTest::newRow("Family24: 14334 bytes are 4778 words, 9556 addresses")
        << 3 << 14336 << 0x0u << 0x4000u << ints({0x0000, 0x2554}) << ints({4778, 3414})
        << QStringList{"Reading address: 0", "Reading address: 2554h"};
    // Request addresses carry bit 31 (0x1D000000 | 0x80000000 = 0x9D000000), while the texts show
    // the address without it; counts are 4-byte words, 14336 / 4 = 3584.
    QTest::newRow("Family32: bit 31 set, counts in words")
        << 4 << 14336 << 0x1D000000u << 0x1D008000u << ints({0x9D000000, 0x9D003800, 0x9D007000})
        << ints({3584, 3584, 1024})
        << QStringList{"Reading address: 1D000000", "Reading address: 1D003800h",
                       "Reading address: 1D007000h"};
    // maxPacket 0 selects DefaultMaxPacketSize. The numbers fit 32766 bytes, the nearest multiple
    // of 3: 10922 words, 21844 = 0x5554 addresses, then 32768 - 21844 = 10924 addresses, which is
    // 5462 words.
    QTest::newRow("Family24, default 32768: replies of whole words")
        << 3 << 0 << 0x0u << 0x8000u << ints({0x0000, 0x5554}) << ints({10922, 5462})
        << QStringList{"Reading address: 0", "Reading address: 5554h"};
}

void DeviceOperationsTest::readFlashRequestsPerFamily()
{
    QFETCH(int, row);
    QFETCH(int, maxPacket);
    QFETCH(quint32, start);
    QFETCH(quint32, end);
    QFETCH(QList<quint32>, addresses);
    QFETCH(QList<quint32>, counts);
    QFETCH(QStringList, texts);

    SimRig rig(simRows().at(row));
    QVERIFY(rig.found && rig.connected);
    rig.fillProgramWithPattern();
    DeviceReader &reader = rig.session.reader();
    // A zero in the row selects the reader's default rather than being passed on.
    reader.setMaxPacketSize(maxPacket ? maxPacket : DeviceReader::DefaultMaxPacketSize);
    rig.growReadsToFullSize();
    QSignalSpy spy(&reader, &DeviceReader::StatusMessage);
    MemoryImage image(&rig.profile);
    // Every image word starts as Sentinel, so a word the read did not fill can be told apart.
    std::fill_n(image.program(), MemoryImage::ProgramWords, Sentinel);

    // ImageSlots::program names where in the image the data for the start address goes.
    QCOMPARE(reader.readFlash(ImageSlots::program(image, start), start, end), Result::Success);

    const QList<QByteArray> requests = rig.requests(BootPacket::ReadFlash);
    QCOMPARE(requests.size(), addresses.size());
    // Requests are matched in order, so both the chunk boundaries and their order are checked.
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QCOMPARE(SimRig::addressOf(requests.at(i)), addresses.at(i));
        QCOMPARE(SimRig::count16Of(requests.at(i)), counts.at(i));
    }
    QStringList shown;
    // Each captured StatusMessage signal is one list of arguments; the text is the first.
    for (const QList<QVariant> &args : spy)
        shown << args.at(0).toString();
    QCOMPARE(shown, texts);

    const DeviceProfile &p = rig.profile;
    // Every word read must equal the simulator's word at the same address.
    for (quint32 a = start; a < end; a = p.nextWordAddress(a)) {
        if (image.programWord(p.wordIndex(a)) != rig.simWord(a))
            QFAIL(qPrintable(QString("word at %1 differs").arg(a, 0, 16)));
    }
    // The word at end still holds Sentinel, so the read stored nothing past the requested range.
    QCOMPARE(image.programWord(p.wordIndex(end)), Sentinel);
}

void DeviceOperationsTest::oddPacketSizesReadWholeWords_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::addColumn<quint32>("end"); // relative to the start of program memory
    // Sizes are cut down to whole words: 2047 becomes 2046 with 2-byte words, 1000 becomes 999 as
    // a multiple of 3, and 1001 becomes 1000 as a multiple of 4.
    QTest::newRow("Family16, odd size") << 0 << 2047 << 2046 << 0x2000u;
    QTest::newRow("Family14, odd size") << 1 << 1001 << 1000 << 0x800u;
    QTest::newRow("Family24, not a multiple of 3") << 3 << 1000 << 999 << 0x1000u;
    QTest::newRow("Family32, not a multiple of 4") << 4 << 1001 << 1000 << 0x2000u;
}

void DeviceOperationsTest::oddPacketSizesReadWholeWords()
{
    QFETCH(int, row);
    QFETCH(int, asked);
    QFETCH(int, kept);
    QFETCH(quint32, end);
    SimRig rig(simRows().at(row));
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    const DeviceProfile &p = rig.profile;
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(asked);
    MemoryImage image(&p);
    image.blank();

    // A reply that ends inside a word shifts every word of the chunks after it.
    QCOMPARE(reader.readFlash(ImageSlots::program(image, p.startFlash), p.startFlash,
                              p.startFlash + end),
             Result::Success);
    // More than one request is needed so that a chunk boundary is crossed, where a reply ending
    // mid-word would shift the data.
    QVERIFY(rig.requests(BootPacket::ReadFlash).size() > 1);
    for (quint32 a = p.startFlash; a < p.startFlash + end; a = p.nextWordAddress(a)) {
        if (image.programWord(p.wordIndex(a)) != rig.simWord(a))
            QFAIL(qPrintable(QString("word at %1 differs").arg(a, 0, 16)));
    }
    // The reader keeps the trimmed size it used, not the size it was asked for.
    QCOMPARE(reader.maxPacketSize(), kept);
}

void DeviceOperationsTest::progressReachesTheTotal()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    // 0x2400 addresses are nine 0x400 blocks, filled with a & 0x7FFE.
    for (quint32 a = 0; a < 0x2400; a += 2)
        image.setProgramWord(p.wordIndex(a), a & 0x7FFE);
    DeviceReader &reader = rig.session.reader();
    DeviceWriter &writer = rig.session.writer();
    DeviceVerifier &verifier = rig.session.verifier();
    reader.setMaxPacketSize(2048);
    rig.growRequestsToFullSize();

    // Each report follows a completed packet: done grows, the total stays, the last is whole;
    // erases and verifies count erase blocks, reads and writes bytes. A verify also tells its
    // start (0 blocks checked).
    using Unit = ProgressUnit;
    // Checks the report count, that each done value rises strictly, that the total and unit stay
    // fixed, and that the last done equals the total. With start set, before begins at -1 so a
    // first report of 0 passes.
    auto check = [](const QSignalSpy &spy, int reports, qint64 total, Unit unit, bool start = false) {
        QCOMPARE(spy.size(), reports);
        qint64 before = start ? -1 : 0;
        for (const QList<QVariant> &args : spy) {
            QVERIFY(args.at(0).toLongLong() > before);
            QCOMPARE(args.at(1).toLongLong(), total);
            QCOMPARE(args.at(2).value<Unit>(), unit);
            before = args.at(0).toLongLong();
        }
        QCOMPARE(before, total);
    };
    {
        QSignalSpy spy(&writer, &DeviceWriter::Progress);
        QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), Result::Success);
        // Nine erase blocks in three EraseFlash requests, then 0x2400 bytes in three writes.
        QCOMPARE(spy.size(), 6);
        QCOMPARE(spy.at(2).mid(0, 2), (QList<QVariant>{qint64(9), qint64(9)}));
        QCOMPARE(spy.at(2).at(2).value<Unit>(), Unit::Blocks);
        QCOMPARE(spy.at(5).mid(0, 2), (QList<QVariant>{qint64(0x2400), qint64(0x2400)}));
        QCOMPARE(spy.at(5).at(2).value<Unit>(), Unit::Bytes);
    }
    {
        QSignalSpy spy(&reader, &DeviceReader::Progress);
        QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x2400), Result::Success);
        // 0x2400 = 9216 bytes in 2048-byte replies is 4.5, so five replies and five reports.
        check(spy, 5, 0x2400, Unit::Bytes); // 2048-byte replies
    }
    {
        QSignalSpy spy(&reader, &DeviceReader::Progress);
        QCOMPARE(
            reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom, p.endEeprom),
            Result::Success);
        // The 1024 EEPROM bytes fit one 2048-byte reply, so there is a single report at the total.
        check(spy, 1, 1024, Unit::Bytes);
    }
    {
        QSignalSpy spy(&writer, &DeviceWriter::Progress);
        QCOMPARE(writer.eraseRanges({{0x0000, 0x0800}, {0x1000, 0x1400}}), Result::Success);
        // 0x0000..0x0800 is two blocks and 0x1000..0x1400 one, so three blocks in all, with one
        // report per range.
        check(spy, 2, 3, Unit::Blocks);
    }
    {
        // Two verify ranges around a bootloader in the middle would give two reports; this
        // one verifies all of memory below the bootloader in one.
        QSignalSpy spy(&verifier, &DeviceVerifier::Progress);
        verifier.verify(image, p.startFlash, p.endFlash);
        // 0xFC00 / 0x400 = 63 blocks below the bootloader: one report of 0 at the start, then one
        // of 63.
        check(spy, 2, 63, Unit::Blocks, true);
    }
}

void DeviceOperationsTest::readEepromAndConfig()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.found && rig.connected);
    const DeviceProfile &p = rig.profile;
    QByteArray &eeprom = rig.marker.memory().eeprom();
    // Distinct patterns for EEPROM and configuration, so bytes read from the wrong place or in the
    // wrong order show up.
    for (int i = 0; i < eeprom.size(); ++i)
        eeprom[i] = char(i * 7 + 3);
    QByteArray &config = rig.marker.memory().config();
    for (int i = 0; i < config.size(); ++i)
        config[i] = char(0xFF - i);

    DeviceReader &reader = rig.session.reader();
    QSignalSpy texts(&reader, &DeviceReader::StatusMessage);
    MemoryImage image(&p);
    image.blank();

    // One request and no text when the range fits one reply.
    reader.setMaxPacketSize(1024);
    rig.growRequestsToFullSize();
    texts.clear();
    QCOMPARE(reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom,
                               p.startEeprom + 256),
             Result::Success);
    QCOMPARE(rig.requests(BootPacket::ReadEeprom).size(), 1);
    QCOMPARE(texts.size(), 0);

    // 1024 EEPROM bytes at 256 a reply take four requests, and the test expects three texts, the
    // last of them a settings message.
    reader.setMaxPacketSize(256);
    rig.growRequestsToFullSize();
    texts.clear();
    QCOMPARE(
        reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom, p.endEeprom),
        Result::Success);
    QCOMPARE(rig.requests(BootPacket::ReadEeprom).size(), 4);
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("Reading Tessary Settings... "));
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(image.eepromByte(i), quint32(quint8(eeprom.at(i))));

    rig.line->clearEvents();
    QCOMPARE(
        reader.readConfig(ImageSlots::config(image, p.startConfig), p.startConfig, p.endConfig),
        Result::Success);
    // Configuration is read with ReadFlash at 0x300000, all 14 bytes in one request.
    const QList<QByteArray> requests = rig.requests(BootPacket::ReadFlash);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(SimRig::addressOf(requests.first()), 0x300000u);
    QCOMPARE(SimRig::count16Of(requests.first()), 14u);
    // Each slot packs the even address into the low byte and the odd one into the high byte, each
    // masked to its word's implemented bits.
    for (quint32 a = p.startConfig; a < p.endConfig; a += 2) {
        const quint32 even = quint8(config.at(a - p.startConfig)) & p.configWord(a).implementedBits;
        const quint32 odd =
            quint8(config.at(a + 1 - p.startConfig)) & p.configWord(a + 1).implementedBits;
        QCOMPARE(image.configSlot((a - p.startConfig) / 2), even | (odd << 8));
    }
}

void DeviceOperationsTest::abortWhileSecondChunkOutstanding()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    DeviceReader &reader = rig.session.reader();
    // 14336-byte chunks put the requests at 0, 0x3800 and 0x7000.
    reader.setMaxPacketSize(14336);
    rig.growReadsToFullSize();
    QStringList texts;
    connect(&reader, &DeviceReader::StatusMessage, this,
            [&](const QString &text) { texts << text; });
    // The Abort action arrives through the idle hook, once chunk 2 is outstanding.
    rig.link.setIdleHook([&] {
        if (texts.contains(QLatin1String("Reading address: 3800h")))
            rig.session.requestAbort();
    });
    MemoryImage image(&rig.profile);
    std::fill_n(image.program(), MemoryImage::ProgramWords, Sentinel);

    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x8000), Result::Aborted);
    QCOMPARE(texts.last(), QStringLiteral("Read aborted at: 7000"));
    // Word index is address / 2 here. The last word of the first chunk was stored, and the first
    // words of the second and third chunks still hold Sentinel.
    QCOMPARE(image.programWord(0x37FE / 2), rig.simWord(0x37FE));
    QCOMPARE(image.programWord(0x3800 / 2), Sentinel);
    QCOMPARE(image.programWord(0x7000 / 2), Sentinel);
}

void DeviceOperationsTest::eraseGroupsBlocksTopDown()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);

    // 0x0000..0x2400 is nine blocks of 0x400.
    QCOMPARE(writer.eraseRange(0x0000, 0x2400), Result::Success);
    const QList<QByteArray> requests = rig.requests(BootPacket::EraseFlash);
    QCOMPARE(requests.size(), 3);
    // Each request names its highest block and erases that many blocks downward: 0x2000 with 4
    // covers 0x1400..0x2400, 0x1000 with 4 covers 0x0400..0x1400, and 0x0000 with 1 covers the
    // rest.
    const QList<QPair<quint32, quint32>> expected{{0x2000, 4}, {0x1000, 4}, {0x0000, 1}};
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(SimRig::addressOf(requests.at(i)), expected.at(i).first);
        QCOMPARE(SimRig::count8Of(requests.at(i)), expected.at(i).second);
    }
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("Erasing address: 2000"));
    QCOMPARE(texts.at(1).at(0).toString(), QStringLiteral("Erasing address: 1000"));
    QCOMPARE(texts.at(2).at(0).toString(), QStringLiteral("Erasing address: 0"));
    // Both ends of the range read blank, and the first word past it keeps its pattern.
    QCOMPARE(rig.simWord(0x0000), 0xFFFFu);
    QCOMPARE(rig.simWord(0x23FE), 0xFFFFu);
    QVERIFY(rig.simWord(0x2400) != 0xFFFFu);
}

void DeviceOperationsTest::eraseFamilyRules()
{
    {
        // The bootloader lies in program memory, so a bulk erase could never spare it: the
        // whole memory is refused, and any other range goes by EraseFlash.
        SimRig rig(simRows().at(4));
        QVERIFY(rig.connected);
        const DeviceProfile &p = rig.profile;
        DeviceWriter &writer = rig.session.writer();
        // The whole of flash is refused before any request goes out.
        QCOMPARE(writer.eraseRange(p.startFlash, p.endFlash), Result::TouchesBootloader);
        QVERIFY(rig.requests().isEmpty());
        // A range inside flash that avoids the bootloader is erased with a single EraseFlash
        // request.
        QCOMPARE(writer.eraseRange(p.startFlash + 0x3000, p.startFlash + 0x5000), Result::Success);
        QCOMPARE(rig.requests(BootPacket::BulkErase).size(), 0);
        QCOMPARE(rig.requests(BootPacket::EraseFlash).size(), 1);
    }
    {
        // Without an erase command blocks are erased by writing blank words over them.
        SimRig rig(simRows().at(2));
        QVERIFY(rig.connected);
        rig.fillProgramWithPattern();
        DeviceWriter &writer = rig.session.writer();
        // 0x80 addresses are 128 words, at one address per word in this family.
        QCOMPARE(writer.eraseRange(0x0000, 0x0080), Result::Success);
        const QList<QByteArray> requests = rig.requests(BootPacket::WriteFlash);
        QCOMPARE(requests.size(), 4); // one 32-word block in each 95-byte request
        // The first request is at 0x60, the highest 32-word block, so these blank writes also run
        // top down.
        QCOMPARE(SimRig::addressOf(requests.first()), 0x0060u);
        QCOMPARE(SimRig::count8Of(requests.first()), 1u);
        // 0x3FFF is blank for this family's 14-bit words.
        QCOMPARE(rig.simWord(0x0000), 0x3FFFu);
        QCOMPARE(rig.simWord(0x007F), 0x3FFFu);
        QVERIFY(rig.simWord(0x0080) != 0x3FFFu);
    }
}

void DeviceOperationsTest::eraseThatCannotProgressFails_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<quint32>("eraseBlockSize");
    QTest::addColumn<quint32>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Result>("result");

    // The bootloader erases whole blocks: a part of one would take its neighbours with it.
    QTest::newRow("remainder under one block")
        << 0 << 1024u << 0x2200u
        << "Erase failure at 2200: [0 - 2200) range is not made of whole erase blocks"
        << Result::EraseOffBlockGrid;
    // With 64-word blocks, the blank-write request this profile allows cannot hold one block.
    QTest::newRow("blank-write request cannot hold a block")
        << 2 << 64u << 0x0100u << "Erase failure at 100: Request too small to make progress"
        << Result::NoProgress;
}

void DeviceOperationsTest::eraseThatCannotProgressFails()
{
    QFETCH(int, row);
    QFETCH(quint32, eraseBlockSize);
    QFETCH(quint32, end);
    QFETCH(QString, text);
    QFETCH(Result, result);

    // The lambda changes the profile before the rig connects, so only the erase block size differs
    // from the row.
    SimRig rig(simRows().at(row),
               [&](DeviceProfile &p) { p.eraseBlockSize = eraseBlockSize; });
    QVERIFY(rig.connected);
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);
    QCOMPARE(writer.eraseRange(0, end), result);
    QCOMPARE(texts.last().at(0).toString(), text);
    // The refusal comes before any request is sent.
    QCOMPARE(rig.requests().size(), 0);
}

void DeviceOperationsTest::writeEepromChunks()
{
    // RAM for requests of 209 bytes: 200 data bytes a packet.
    SimRig rig(simRows().first(), [](DeviceProfile &p) { p.endGpr = p.startGpr + 209 + 15; });
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image = randomImage(p, 5);
    DeviceWriter &writer = rig.session.writer();
    rig.growRequestsToFullSize();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);

    // 512 bytes split into 200, 200 and 112.
    QCOMPARE(writer.writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom,
                                p.startEeprom + 512),
             Result::Success);
    const QList<QByteArray> requests = rig.requests(BootPacket::WriteEeprom);
    QCOMPARE(requests.size(), 3);
    // Each chunk starts 200 = 0xC8 bytes after the last: 0xF00000, 0xF000C8, 0xF00190.
    const QList<QPair<quint32, quint32>> expected{{0xF00000, 200}, {0xF000C8, 200}, {0xF00190, 112}};
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(SimRig::addressOf(requests.at(i)), expected.at(i).first);
        QCOMPARE(SimRig::count16Of(requests.at(i)), expected.at(i).second);
        // Each request is its data plus 7 more bytes.
        QCOMPARE(quint32(requests.at(i).size() - 7), expected.at(i).second);
    }
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.first().at(0).toString(),
             QStringLiteral("Writing Settings to Tessary, Do not Disconnect"));
    const QByteArray &eeprom = rig.marker.memory().eeprom();
    for (int i = 0; i < 512; ++i)
        QCOMPARE(quint32(quint8(eeprom.at(i))), image.eepromByte(i));
    // The first byte past the range keeps its blank value 0xFF.
    QCOMPARE(quint8(eeprom.at(512)), quint8(0xFF));
}

void DeviceOperationsTest::writeConfigSplitsAtGaps()
{
    // The same write is run on a profile with contiguous configuration words and on one with a
    // hole.
    for (bool gap : {false, true}) {
        SimRig rig(simRows().first(), [gap](DeviceProfile &p) {
            if (gap)
                p.configWords.removeIf([](const ConfigWord &w) { return w.address == 0x300004; });
        });
        QVERIFY(rig.connected);
        const DeviceProfile &p = rig.profile;
        MemoryImage image = randomImage(p, 9);
        DeviceWriter &writer = rig.session.writer();
        QCOMPARE(writer.writeConfig({image.config(), MemoryImage::ConfigSlots}), Result::Success);

        const QList<QByteArray> requests = rig.requests(BootPacket::WriteConfig);
        // With the hole there are two requests: 0x300000 for 4 bytes (offsets 0..3) and 0x300005
        // for 9 bytes (5..13), 13 of the 14.
        QCOMPARE(requests.size(), gap ? 2 : 1);
        QCOMPARE(SimRig::addressOf(requests.first()), 0x300000u);
        QCOMPARE(SimRig::count8Of(requests.first()), gap ? 4u : 14u);
        if (gap) {
            QCOMPARE(SimRig::addressOf(requests.last()), 0x300005u);
            QCOMPARE(SimRig::count8Of(requests.last()), 9u);
        }
        const QByteArray &config = rig.marker.memory().config();
        // Every configuration byte on the board must equal its half of the image's slot.
        for (const ConfigWord &w : p.configWords) {
            const quint32 offset = w.address - p.startConfig;
            const quint32 slot = image.configSlot(offset / 2);
            QCOMPARE(quint8(config.at(offset)), quint8(offset % 2 ? slot >> 8 : slot));
        }
    }
}

void DeviceOperationsTest::abortDuringFlashWrite()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    // 0x3000 addresses are twelve blocks of 0x400, holding a & 0x7FFF.
    for (quint32 a = 0; a < 0x3000; a += 2)
        image.setProgramWord(p.wordIndex(a), a & 0x7FFF);
    DeviceWriter &writer = rig.session.writer();
    rig.growRequestsToFullSize();
    QStringList texts;
    // The abort is requested from inside the status slot once the write phase announces itself,
    // after the erase has run.
    connect(&writer, &DeviceWriter::StatusMessage, this, [&](const QString &text) {
        texts << text;
        if (text.startsWith(QLatin1String("Flashing firmware")))
            writer.AbortOperation();
    });

    QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), Result::Aborted);
    // 3913 bytes a request: pieces of 61 blocks.
    QCOMPARE(texts.last(), QStringLiteral("Write aborted at: F40"));
    QCOMPARE(rig.requests(BootPacket::WriteFlash).size(), 1);
    // 0xF40 = 3904 = 61 × 64 bytes. Words below that hold the image, words from it on are blank,
    // and 0x2FFE is blank too, so the erase covered the whole range before the write began.
    QCOMPARE(rig.simWord(0x0F3E), 0x0F3Eu);
    QCOMPARE(rig.simWord(0x0F40), 0xFFFFu);
    QCOMPARE(rig.simWord(0x2FFE), 0xFFFFu);
}

void DeviceOperationsTest::verifyReportsOnlyTheFailingBlocks()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    const MemoryImage image = writtenImage(rig);
    DeviceVerifier &verifier = rig.session.verifier();
    // A clean board gives Success and no ranges to mend.
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::Success);
    QVERIFY(verifier.eraseNeeded.isEmpty() && verifier.rewriteNeeded.isEmpty());

    damageTwoBlocks(rig);
    rig.line->clearEvents();
    QSignalSpy texts(&verifier, &DeviceVerifier::StatusMessage);
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::BadChecksum);
    // Block 0x0800..0x0C00 holds data in the image and damage on the board, so it must be
    // rewritten.
    QCOMPARE(verifier.rewriteNeeded, (MemoryRangeList{{0x0800, 0x0C00}}));
    // 0x3000..0x3400 is blank in the image but not on the board, so it only needs erasing.
    QCOMPARE(verifier.eraseNeeded, (MemoryRangeList{{0x3000, 0x3400}}));
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.last().at(0).toString(),
             QStringLiteral("Flash verification failed, please reconnect Tessary and try again"));
    // The range below the bootloader once, then each block that differed once more on its
    // own (a CRC reply has no packet CRC of its own to show a damaged value).
    const QList<QByteArray> requests = rig.requests(BootPacket::ReadFlashCrc);
    // Requests continuing from next form the sweep from 0; any other request is a single-block
    // recheck.
    quint32 next = 0;
    QList<quint32> again;
    for (const QByteArray &r : requests) {
        const quint32 address = SimRig::addressOf(r);
        if (address == next) {
            next += SimRig::count16Of(r) * p.eraseBlockSize;
        } else {
            QCOMPARE(SimRig::count16Of(r), 1u);
            again << address;
        }
    }
    // The sweep ends at 0xFC00, which is 63 blocks of 0x400.
    QCOMPARE(next, 0xFC00u);
    QCOMPARE(again, (QList<quint32>{0x0800, 0x3000}));
}

void DeviceOperationsTest::repairMendsWhatVerifyFound()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    const MemoryImage image = writtenImage(rig);
    DeviceWriter &writer = rig.session.writer();
    DeviceVerifier &verifier = rig.session.verifier();
    damageTwoBlocks(rig);
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::BadChecksum);

    // The ranges the verify found are passed on unchanged, and a second verify confirms the
    // repair.
    QCOMPARE(writer.repair(image, verifier.eraseNeeded, verifier.rewriteNeeded), Result::Success);
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::Success);

    // An erase that fails ends the repair with its result, before anything is written.
    rig.line->clearEvents();
    // 0xF800..0x10000 runs past 0xFC00, where the verified range stops, and the result is
    // TouchesBootloader.
    QCOMPARE(writer.repair(image, {{0xF800, 0x10000}}, {{0x0800, 0x0C00}}),
             Result::TouchesBootloader);
    // No request at all is sent, so the rewrite of 0x0800..0x0C00 is not attempted either.
    QVERIFY(rig.requests().isEmpty());
}

void DeviceOperationsTest::verifyTestsAbortBetweenRanges()
{
    // A bootloader in the middle splits the verify into two ranges.
    SimRow row = simRows().first();
    // A bootloader at 0x8000..0x8400 leaves flash on both sides of it.
    row.bootloader = {0x8000, 0x8400};
    SimRig rig(row);
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    DeviceVerifier &verifier = rig.session.verifier();
    QSignalSpy texts(&verifier, &DeviceVerifier::StatusMessage);
    // The Abort action gets through while the first range is being verified.
    rig.link.setIdleHook([&] { rig.session.requestAbort(); });

    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::Aborted);
    // Only the first range's CRC request went out; the abort stopped the second range.
    QCOMPARE(rig.requests(BootPacket::ReadFlashCrc).size(), 1);
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("Verify aborted at: 0"));

    // A new verify starts afresh once the session clears the abort, as it does when an
    // operation starts.
    rig.link.setIdleHook({});
    // The token stays set after the aborted verify until it is cleared here.
    rig.session.abortToken().clear();
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::Success);
}

// An abort that arrives between two steps of one workflow stops the next step: no step
// clears it, only the session does when an operation on the marker starts.
void DeviceOperationsTest::abortBeforeAStepIsNotLost()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    const DeviceProfile &p = rig.profile;
    MemoryImage image = randomImage(p, 3);
    DeviceWriter &writer = rig.session.writer();
    DeviceVerifier &verifier = rig.session.verifier();
    DeviceReader &reader = rig.session.reader();
    // The first word's value is saved to show later that the aborted steps left the board as it
    // was.
    const quint32 before = rig.simWord(0x0000);

    // The abort is requested before any step begins, and each step below must still see it.
    rig.session.requestAbort();
    QCOMPARE(writer.eraseRange(0x0000, 0x0400), Result::Aborted);
    QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), Result::Aborted);
    QCOMPARE(
        writer.writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom, p.endEeprom),
        Result::Aborted);
    QCOMPARE(writer.writeConfig({image.config(), MemoryImage::ConfigSlots}), Result::Aborted);
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::Aborted);
    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x8000), Result::Aborted);
    // None of these commands went out while the abort was pending.
    for (const BootPacket::Command c : {BootPacket::EraseFlash, BootPacket::WriteFlash,
                                        BootPacket::WriteEeprom, BootPacket::WriteConfig,
                                        BootPacket::ReadFlashCrc})
        QVERIFY2(rig.requests(c).isEmpty(), qPrintable(QString::number(c)));
    QCOMPARE(rig.simWord(0x0000), before);

    rig.session.abortToken().clear();
    // Once the token is cleared, the same erase runs and blanks the first word.
    QCOMPARE(writer.eraseRange(0x0000, 0x0400), Result::Success);
    QCOMPARE(rig.simWord(0x0000), 0xFFFFu);
}

void DeviceOperationsTest::imageWithoutProgramDataIsNeverWritten_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("Family16") << 0 << "Write failure at 0: Image holds no program data";
    QTest::newRow("Family14 without erase")
        << 2 << "Write failure at 0: Image holds no program data";
    // This family would blank the whole range before writing nothing.
    QTest::newRow("Family32") << 4 << "Write failure at 1D000000: Image holds no program data";
}

// A file picked by mistake imports as a blank image; writing it would only erase the firmware.
void DeviceOperationsTest::imageWithoutProgramDataIsNeverWritten()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    SimRig rig(simRows().at(row));
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (int i = 0; i < MemoryImage::EepromBytes; ++i)
        image.setEepromByte(i, quint32(i) & 0xFF); // settings alone are no program
    // EEPROM data alone does not make hasProgramData true.
    QVERIFY(!image.hasProgramData());
    const quint32 before = rig.simWord(p.startFlash);
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);

    // The refusal must hold with Write Config both off and on.
    for (const bool writeConfig : {false, true}) {
        rig.session.writeOptions().writeConfig = writeConfig;
        QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), Result::NoProgramData);
        QCOMPARE(texts.last().at(0).toString(), text);
    }
    // The first erase block of flash, used below as the range to mend.
    const MemoryRange firstBlock{p.startFlash, p.startFlash + p.eraseBlockSize};
    // A repair is refused with only an erase range or only a rewrite range.
    QCOMPARE(writer.repair(image, {firstBlock}, {}), Result::NoProgramData);
    QCOMPARE(writer.repair(image, {}, {firstBlock}), Result::NoProgramData);
    QCOMPARE(texts.last().at(0).toString(), text);
    // No request was sent, and the first flash word keeps its value.
    QVERIFY(rig.requests().isEmpty());
    QCOMPARE(rig.simWord(p.startFlash), before);
}

// Configuration kept in program memory: with Write Config on and an image that does not hold
// it, the write keeps the page, so the verify must not judge it and no repair or erase may
// take it.
void DeviceOperationsTest::family32ConfigurationKeptUnlessWritten()
{
    SimRig rig(simRows().at(4));
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    QVERIFY(p.configInFlash());
    // The top erase block of flash, which holds the configuration word checked below.
    const quint32 configPage = p.endFlash - p.eraseBlockSize;
    const quint32 configAddress = 0x1D00FFF8;
    QVERIFY(configAddress >= configPage && configAddress >= p.startConfig);
    SimMemory &memory = rig.marker.memory();
    // The word is set straight in simulator memory, so only the board holds configuration; the
    // image does not.
    memory.setProgramWord(quint32(memory.programIndex(configAddress)), 0x03F7FFFF);
    MemoryImage image(&p);
    image.blank();
    // 0x1000 addresses of data at four addresses per word.
    for (quint32 a = p.startFlash; a < p.startFlash + 0x1000; a += 4)
        image.setProgramWord(p.wordIndex(a), a ^ 0x00FF00FF);
    DeviceWriter &writer = rig.session.writer();
    DeviceVerifier &verifier = rig.session.verifier();
    rig.session.writeOptions().writeConfig = true;

    QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), Result::Success);
    // The write left the configuration word as it was.
    QCOMPARE(rig.simWord(configAddress), 0x03F7FFFFu);
    QCOMPARE(verifier.verify(image, p.startFlash, p.endFlash), Result::Success);
    QVERIFY(verifier.eraseNeeded.isEmpty() && verifier.rewriteNeeded.isEmpty());
    // Bit 31 is masked off, and every CRC request must end at or below the configuration page, so
    // the verify never judges it.
    for (const QByteArray &r : rig.requests(BootPacket::ReadFlashCrc)) {
        const quint32 start = SimRig::addressOf(r) & ~0x80000000u;
        QVERIFY(start + SimRig::count16Of(r) * p.eraseBlockSize <= configPage);
    }

    // Asked for the page anyway, a repair and an erase without the image leave it.
    QCOMPARE(writer.repair(image, {{configPage, p.endFlash}}, {}), Result::Success);
    // An erase without an image leaves the page alone and still returns Success.
    QCOMPARE(writer.eraseRange(configPage, p.endFlash), Result::Success);
    QCOMPARE(rig.simWord(configAddress), 0x03F7FFFFu);

    // An image that brings configuration to put back may have the page erased.
    MemoryImage withConfig = image;
    withConfig.setProgramWord(p.wordIndex(configAddress), 0x01234567);
    // Given an image that holds the configuration word, the erase does blank the page.
    QCOMPARE(writer.eraseRange(configPage, p.endFlash, &withConfig), Result::Success);
    QCOMPARE(rig.simWord(configAddress), 0xFFFFFFFFu);
}

void DeviceOperationsTest::roundTripPerFamily_data()
{
    QTest::addColumn<SimRow>("row");
    // One row per simulated family, named after the row.
    for (const SimRow &row : simRows())
        QTest::newRow(row.name) << row;
}

void DeviceOperationsTest::roundTripPerFamily()
{
    QFETCH(SimRow, row);
    // AsShipped sets the board's starting contents, so the round trip begins from the board's
    // initial state.
    SimRig rig(row, {}, SimMarker::Contents::AsShipped);
    QVERIFY(rig.found && rig.connected);
    const DeviceProfile &p = rig.profile;
    rig.fillProgramWithPattern();
    // Seeding with the device id gives each family its own image, and the same one on every run.
    const MemoryImage image = randomImage(p, row.deviceId);
    DeviceWriter &writer = rig.session.writer();
    DeviceVerifier &verifier = rig.session.verifier();
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(14336);

    QCOMPARE(eraseWriteVerify(rig, writer, verifier, image), Result::Success);
    QCOMPARE(flashDifferences(rig, image), QList<quint32>());
    // No write may reach the bootloader's region.
    QCOMPARE(rig.marker.bootloaderWrites(), 0u);
    // CRC requests carry bit 31 only for Family32, and write requests never do.
    const bool alias = p.family == DeviceFamily::Family32;
    for (const QByteArray &r : rig.requests(BootPacket::ReadFlashCrc))
        QCOMPARE(bool(SimRig::addressOf(r) & 0x80000000u), alias);
    for (const QByteArray &r : rig.requests(BootPacket::WriteFlash))
        QVERIFY(!(SimRig::addressOf(r) & 0x80000000u));

    MemoryImage readBack(&p);
    readBack.blank();
    // EEPROM is checked only where the profile has one; image bytes are masked to 8 bits before
    // comparing.
    if (p.hasEeprom()) {
        QCOMPARE(writer.writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom,
                                    p.endEeprom),
                 Result::Success);
        QCOMPARE(reader.readEeprom(ImageSlots::eeprom(readBack, p.startEeprom), p.startEeprom,
                                   p.endEeprom),
                 Result::Success);
        for (quint32 i = 0; i < p.endEeprom - p.startEeprom; ++i)
            QCOMPARE(readBack.eepromByte(i), image.eepromByte(i) & 0xFF);
    }
    // Separate configuration is checked only where it exists; each configured byte is compared as
    // its half of the slot.
    if (p.configSeparate() && !p.configWords.isEmpty()) {
        QCOMPARE(writer.writeConfig({image.config(), MemoryImage::ConfigSlots}), Result::Success);
        QCOMPARE(reader.readConfig(ImageSlots::config(readBack, p.startConfig), p.startConfig,
                                   p.endConfig),
                 Result::Success);
        for (const ConfigWord &w : p.configWords) {
            const quint32 offset = w.address - p.startConfig;
            const int shift = offset % 2 ? 8 : 0;
            QCOMPARE((readBack.configSlot(offset / 2) >> shift) & 0xFF,
                     (image.configSlot(offset / 2) >> shift) & 0xFF);
        }
    }
    QCOMPARE(rig.marker.bootloaderWrites(), 0u);
}

void DeviceOperationsTest::faultInjectionNeverPassesWrongMemory_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<double>("corruptRate");
    QTest::addColumn<double>("dropRate");
    // Four seeds for each fault kind, at a rate of 1% (0.01), gives eight rows.
    for (quint32 seed = 1; seed <= 4; ++seed) {
        QTest::addRow("corrupt, seed %u", seed) << seed << 0.01 << 0.0;
        QTest::addRow("drop, seed %u", seed) << seed << 0.0 << 0.01;
    }
}

void DeviceOperationsTest::faultInjectionNeverPassesWrongMemory()
{
    QFETCH(quint32, seed);
    QFETCH(double, corruptRate);
    QFETCH(double, dropRate);
    SimRig rig(simRows().first(), {}, SimMarker::Contents::AsShipped);
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    SimFaults faults;
    faults.seed = seed;
    faults.corruptRate = corruptRate;
    faults.dropRate = dropRate;
    rig.marker.setFaults(faults);

    const MemoryImage image = randomImage(p, seed);
    DeviceWriter &writer = rig.session.writer();
    DeviceVerifier &verifier = rig.session.verifier();
    QStringList texts;
    connect(&writer, &DeviceWriter::StatusMessage, this, [&](const QString &t) { texts << t; });
    connect(&verifier, &DeviceVerifier::StatusMessage, this, [&](const QString &t) { texts << t; });
    // Faults may make the sequence fail, but a Success must mean the board matches the image, and
    // a failure must end with a text saying so.
    const Result result = eraseWriteVerify(rig, writer, verifier, image);
    if (result == Result::Success)
        QCOMPARE(flashDifferences(rig, image), QList<quint32>());
    else
        QVERIFY2(texts.last().contains(QLatin1String("fail"), Qt::CaseInsensitive),
                 qPrintable(texts.last()));

    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(2048);
    MemoryImage readBack(&p);
    readBack.blank();
    QSignalSpy readTexts(&reader, &DeviceReader::StatusMessage);
    // The read must either return correct words or report a read failure, never wrong data marked
    // as Success.
    const Result readResult = reader.readFlash(ImageSlots::program(readBack, 0), 0, p.endFlash);
    if (readResult == Result::Success) {
        // Word index is address / 2 for this family.
        for (quint32 a = 0; a < p.endFlash; a += 2)
            QCOMPARE(readBack.programWord(a / 2), rig.simWord(a));
    } else {
        QVERIFY(readTexts.last().at(0).toString().startsWith(QLatin1String("Read failure")));
    }
    // Even under faults, the bootloader's region is never written.
    QCOMPARE(rig.marker.bootloaderWrites(), 0u);
}

void DeviceOperationsTest::badRepliesEndWithACode_data()
{
    QTest::addColumn<QByteArray>("readReply");
    QTest::addColumn<QByteArray>("crcReply");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("attempts"); // of each operation before it gives up

    // A read of 256 bytes; a CRC verify of 63 blocks (126 bytes, no packet CRC). A fresh link
    // asks for its smallest size, 64 bytes or 32 blocks: every reply below is wrong for it.
    const int giveUp = ProgressRule::GiveUpFailures;
    // STX, n filler bytes, ETX: a frame with no packet CRC, as a CRC reply has.
    auto raw = [](int n) { return QByteArray(1, BootControl::STX) + QByteArray(n, '\x11')
                                  + QByteArray(1, BootControl::ETX); };
    const Result mismatch = Result::ReplyLengthMismatch;
    // 63 bytes where 64 are expected, framed with BootLink::framePacket for the read and raw for
    // the CRC verify.
    QTest::newRow("one byte short") << BootLink::framePacket(QByteArray(63, '\x11')) << raw(63)
                                    << mismatch << "Reply of unexpected length" << giveUp;
    QTest::newRow("one byte long") << BootLink::framePacket(QByteArray(65, '\x11')) << raw(65)
                                   << mismatch << "Reply of unexpected length" << giveUp;
    // 300 bytes with no STX among them.
    QTest::newRow("garbage") << QByteArray(300, '\x55') << QByteArray(300, '\x55')
                             << Result::JunkInsteadOfStx << "Received junk instead of STX" << giveUp;
    // Silence in a row means a stall; with no marker known to reset, that is the end.
    QTest::newRow("silence") << QByteArray() << QByteArray() << Result::TimedOut << "Timed out"
                             << ProgressRule::RecoverAfterTimeouts;
}

void DeviceOperationsTest::badRepliesEndWithACode()
{
    QFETCH(QByteArray, readReply);
    QFETCH(QByteArray, crcReply);
    QFETCH(Result, result);
    QFETCH(QString, error);
    QFETCH(int, attempts);

    // The controller takes ownership of the line; the raw pointer is kept to queue replies and
    // count writes.
    auto line = std::make_unique<CannedLine>();
    CannedLine *canned = line.get();
    ScriptedPerson person;
    MarkerController controller(person, std::move(line));
    MarkerSession &session = controller.session();
    bool found = false;
    // The profile comes from the first simulated row, and found reports whether it was filled.
    session.profile() = SimRig::rowProfile(simRows().first(), {}, &found);
    QVERIFY(found);
    MemoryImage image(&session.profile());
    std::fill_n(image.program(), MemoryImage::ProgramWords, Sentinel);

    DeviceReader &reader = session.reader();
    QSignalSpy readTexts(&reader, &DeviceReader::StatusMessage);
    // The same bad reply to the request and to each of its retries.
    auto answerEveryAttempt = [canned, attempts](const QByteArray &reply) {
        for (int attempt = 0; attempt < attempts; ++attempt)
            canned->replies.enqueue(reply);
    };
    answerEveryAttempt(readReply);
    // A 256-byte read at address 0, answered by the queued bad replies.
    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x100), result);
    QCOMPARE(readTexts.last().at(0).toString(), QStringLiteral("Read failure: ") + error);
    // Nothing from a bad reply reaches the image, so Sentinel remains.
    QCOMPARE(image.programWord(0), Sentinel);

    // The same reply to an EEPROM read of 256 bytes.
    canned->discardInput();
    answerEveryAttempt(readReply);
    image.blank();
    QCOMPARE(reader.readEeprom(ImageSlots::eeprom(image, 0xF00000), 0xF00000, 0xF00100), result);
    QCOMPARE(readTexts.last().at(0).toString(), QStringLiteral("Read failure at F00000: ") + error);
    // The image's blank byte is still there after the failed EEPROM read.
    QCOMPARE(image.eepromByte(0), 0xFFu);

    DeviceVerifier &verifier = session.verifier();
    QSignalSpy verifyTexts(&verifier, &DeviceVerifier::StatusMessage);
    canned->discardInput();
    answerEveryAttempt(crcReply);
    image.blank();
    // 0..0xFC00 is 63 blocks.
    QCOMPARE(verifier.verify(image, 0, 0xFC00), result);
    QCOMPARE(verifyTexts.last().at(0).toString(),
             QStringLiteral("CRC Verify Failure: 0 - FC00h (") + error + u')');
    // One request per attempt for each of the three operations: 3 × attempts.
    QCOMPARE(canned->writes, 3 * attempts);
    // A verify that failed on its replies reports no ranges to mend.
    QVERIFY(verifier.eraseNeeded.isEmpty() && verifier.rewriteNeeded.isEmpty());
}

void DeviceOperationsTest::stalledPeerTimesOut()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    // Requests are counted from the connect's ReadBootloaderInfo. No reset brings this
    // bootloader back.
    SimFaults faults;
    // The board answers two requests and then stops for good.
    faults.stallAfter = 2;
    faults.stallForGood = true;
    rig.marker.setFaults(faults);
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(14336);
    QSignalSpy texts(&reader, &DeviceReader::StatusMessage);
    MemoryImage image(&p);
    image.blank();
    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x8000), Result::TimedOut);
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("Read failure: Timed out"));

    SimRig writeRig(simRows().first());
    // Three erase requests and the first write (one block: a fresh link starts small) are
    // answered; the second write is not.
    faults.stallAfter = int(writeRig.marker.engine().stats().requests) + 4;
    writeRig.marker.setFaults(faults);
    DeviceWriter &writer = writeRig.session.writer();
    QSignalSpy writeTexts(&writer, &DeviceWriter::StatusMessage);
    MemoryImage data(&writeRig.profile);
    data.blank();
    // Word index is address / 2 for this family.
    for (quint32 a = 0; a < 0x3000; a += 2)
        data.setProgramWord(a / 2, 0x1234);
    QCOMPARE(writer.writeFlash(data, 0, writeRig.profile.endFlash), Result::TimedOut);
    // The first write covered 0..0x40, so the failure is reported at 0x40.
    QCOMPARE(writeTexts.last().at(0).toString(), QStringLiteral("Write failure at 40: Timed out"));
}

void DeviceOperationsTest::profileLargerThanImageIsRefused()
{
    SimRig rig(simRows().first(), [](DeviceProfile &p) {
        p.endFlash = 0x80000; // 256 Ki words: twice what an image holds
        // 2048 EEPROM bytes, more than the image's EEPROM array holds.
        p.endEeprom = p.startEeprom + 2048;
    });
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();

    DeviceReader &reader = rig.session.reader();
    QSignalSpy readTexts(&reader, &DeviceReader::StatusMessage);
    // The refusal comes before any request is sent, as the request count at the end confirms.
    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, p.endFlash),
             Result::RangeOutsideImage);
    QCOMPARE(readTexts.last().at(0).toString(),
             QStringLiteral("Read failure: Range outside the memory image"));
    QCOMPARE(
        reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom, p.endEeprom),
        Result::RangeOutsideImage);

    DeviceWriter &writer = rig.session.writer();
    QSignalSpy writeTexts(&writer, &DeviceWriter::StatusMessage);
    QCOMPARE(
        writer.writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom, p.endEeprom),
        Result::RangeOutsideImage);
    QCOMPARE(writeTexts.last().at(0).toString(),
             QStringLiteral("Write failure at F00000: Range outside the memory image"));
    // No read or write request went out for either memory.
    QCOMPARE(rig.requests().size(), 0);
}

void DeviceOperationsTest::rangeEndingInsideAWordEnds()
{
    SimRig rig(simRows().at(3));
    QVERIFY(rig.connected);
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(14336);
    rig.growReadsToFullSize();
    QSignalSpy texts(&reader, &DeviceReader::StatusMessage);
    MemoryImage image(&rig.profile);
    image.blank();
    // The last address is half of a 24-bit word: no request can read it.
    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x101), Result::NoProgress);
    QCOMPARE(texts.last().at(0).toString(),
             QStringLiteral("Read failure: Request too small to make progress"));
    // One ReadFlash covering 0..0x100 went out, and then the reader stopped rather than loop.
    QCOMPARE(rig.requests(BootPacket::ReadFlash).size(), 1);
}

// A main with QCoreApplication, no GUI, that runs every private slot of the class.
QTEST_GUILESS_MAIN(DeviceOperationsTest)
#include "tst_deviceoperations.moc"
