/*
 * Checks that no erase or write plan reaches into the bootloader's protected region, which is the
 * reported region widened out to whole erase blocks. Each test drives the session's DeviceWriter
 * or WritePlanner against a SimRig, then decodes the requests the rig recorded through
 * touchedRanges and counts any overlap with the protected region. Refusals must come before any
 * request is sent, so several tests also require an empty request log and a given last
 * StatusMessage text. A final test repeats the check over 200 seeded random bootloader regions and
 * images, and also counts touches seen by the simulated marker itself.
 */
#include "bootpacket.h"
#include "devicewriter.h"
#include "familytraits.h"
#include "result.h"
#include "simrig.h"
#include "writeplanner.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

// Lets MemoryRange serve as a QTest data column type.
Q_DECLARE_METATYPE(MemoryRange)

namespace {

bool overlaps(const MemoryRange &a, const MemoryRange &b)
{
    // Half-open test: ranges that only share an end point, such as [F800, FC00) and [FC00, 10000),
    // do not overlap.
    return a.start < b.end && b.start < a.end;
}

// The program memory each erase or write request the tool sent reaches, decoded from the
// requests the rig recorded.
MemoryRangeList touchedRanges(const SimRig &rig)
{
    const DeviceProfile &p = rig.profile;
    const FamilyTraits &traits = familyTraits(p.family);
    MemoryRangeList out;
    for (const QByteArray &r : rig.requests()) {
        // Other request kinds reach no program memory and add no range.
        switch (quint8(r.at(0))) {
        case BootPacket::EraseFlash: {
            // The address names the highest block; the bootloader erases downwards.
            const quint32 top = SimRig::addressOf(r);
            const quint32 blocks = SimRig::count8Of(r);
            // Example: top 0xFC00 with 2 blocks of 0x400 gives [0xF800, 0x10000).
            out.append({top - (blocks - 1) * p.eraseBlockSize, top + p.eraseBlockSize});
            break;
        }
        case BootPacket::WriteFlash: {
            // Everything in the request past six fixed bytes and the family's write padding is
            // word data; the address span is the word count times the addresses each word takes.
            const qsizetype data = r.size() - 6 - traits.writePaddingBytes;
            const quint32 words = quint32(data) / traits.wireBytesPerWord;
            const quint32 start = SimRig::addressOf(r);
            out.append({start, start + words * traits.addressesPerWord});
            break;
        }
        case BootPacket::BulkErase:
            // A bulk erase counts as touching all of program memory, so any bulk erase on a device
            // with a bootloader there counts as a touch.
            out.append({p.startFlash, p.endFlash});
            break;
        default:
            break;
        }
    }
    return out;
}

int touchesOfProtectedRegion(const SimRig &rig)
{
    const MemoryRange guarded = rig.profile.protectedRegion();
    int touches = 0;
    // Each recorded range that overlaps adds one, so one request can count at most once.
    for (const MemoryRange &r : touchedRanges(rig))
        touches += overlaps(r, guarded);
    return touches;
}

void fillImage(MemoryImage &image, quint32 start, quint32 end, quint32 value)
{
    const DeviceProfile &p = *image.profile();
    for (quint32 a = start; a < end; a = p.nextWordAddress(a))
        image.setProgramWord(p.wordIndex(a), (value++) & p.blankValue & ~1u);
}

// Erase Device as the workflow runs it: the planner's erase list, range by range.
Result eraseDevice(SimRig &rig, bool writeConfig, const MemoryImage *image = nullptr)
{
    const WriteOptions options{.writeConfig = writeConfig};
    WritePlanner planner(rig.profile, options);
    MemoryRangeList eraseList;
    planner.planErase(eraseList, image);
    // Stops at the first range that fails and returns its result, so later ranges are never
    // erased.
    for (const MemoryRange &r : std::as_const(eraseList)) {
        if (const Result result = rig.session.writer().eraseRange(r.start, r.end);
            result != Result::Success)
            return result;
    }
    return Result::Success;
}

// Random runs of data over program memory and the bootloader region.
MemoryImage randomImage(const DeviceProfile &p, QRandomGenerator &rng)
{
    MemoryImage image(&p);
    image.blank();
    const quint32 step = p.nextWordAddress(0);
    const quint32 words = (p.endFlash - p.startFlash) / step;
    // bounded(0, 5) yields 0 to 4, so the loop lays down one to five runs.
    for (int run = rng.bounded(0, 5); run >= 0; --run) {
        const quint32 first = rng.bounded(words);
        // Each run is one word up to just under two erase blocks long, clipped at the end of
        // program memory.
        const quint32 length = rng.bounded(1u, 2 * p.eraseBlockSize / step + 1);
        const quint32 end = qMin(first + length, words);
        fillImage(image, p.startFlash + first * step, p.startFlash + end * step, rng.generate());
    }
    // The bootloader region always holds data in the image, so a plan must skip it even though the
    // image asks for it.
    fillImage(image, p.startBootloader, p.endBootloader, 0x1234);
    if (p.configInFlash() && rng.bounded(2))
        fillImage(image, p.startConfig, p.endConfig, rng.generate());
    return image;
}

// A bootloader region somewhere in program memory: off the erase-block grid, at the top of
// memory, or both.
MemoryRange randomBootloader(const DeviceProfile &p, QRandomGenerator &rng)
{
    const quint32 step = p.nextWordAddress(0);
    const quint32 words = (p.endFlash - p.startFlash) / step;
    // Up to just under three erase blocks long, and never the whole of program memory.
    const quint32 length = rng.bounded(1u, qMin(words, 3 * p.eraseBlockSize / step));
    const quint32 first =
        rng.bounded(3) == 0 ? words - length : rng.bounded(words - length + 1);
    return {p.startFlash + first * step, p.startFlash + (first + length) * step};
}

} // namespace

// Each slot covers one way a plan or a direct writer call could erase or write inside the
// protected region, or one way the writer must refuse first.
class BootloaderProtectionTest : public QObject
{
    Q_OBJECT

private slots:
    void eraseIntoTheWidenedRegionIsRefused_data();
    void eraseIntoTheWidenedRegionIsRefused();
    void unsoundRegionRefusesEveryEraseAndWrite_data();
    void unsoundRegionRefusesEveryEraseAndWrite();
    void plansSpareABootloaderOffTheGrid_data();
    void plansSpareABootloaderOffTheGrid();
    void family32ConfigurationSurvivesUnlessWritten_data();
    void family32ConfigurationSurvivesUnlessWritten();
    void writeBlockLargerThanTheBufferIsRefused();
    void noPlanReachesTheWidenedRegion();
};

void BootloaderProtectionTest::eraseIntoTheWidenedRegionIsRefused_data()
{
    QTest::addColumn<MemoryRange>("bootloader");
    QTest::addColumn<MemoryRangeList>("ranges");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("text");

    const Result touches = Result::TouchesBootloader;
    // The writer names the end of the offending range in its text.
    QTest::newRow("into the region") << MemoryRange{0xFC00, 0x10000}
                                     << MemoryRangeList{{0xF800, 0x10000}} << touches
                                     << "Erase refused at 10000: [F800 - 10000) reaches into "
                                        "the bootloader region [FC00 - 10000)";
    // A region starting at 0xFE00 is widened down to 0xFC00, so the block [F800, FE00) reaches
    // into it, and the text reports the widened region.
    QTest::newRow("the block below a region off the grid")
        << MemoryRange{0xFE00, 0x10000} << MemoryRangeList{{0xF800, 0xFE00}} << touches
        << "Erase refused at FE00: [F800 - FE00) reaches into the bootloader region "
           "[FC00 - 10000)";
    // The expected text shows the two adjacent later ranges joined as [F000 - 10000), and the
    // first, harmless range is not erased either.
    QTest::newRow("a later range of a list: nothing is erased")
        << MemoryRange{0xFC00, 0x10000} << MemoryRangeList{{0x0000, 0x0400}, {0xF000, 0xFC00},
                                                           {0xFC00, 0x10000}}
        << touches
        << "Erase refused at 10000: [F000 - 10000) reaches into the bootloader region "
           "[FC00 - 10000)";
    // A range that does not start and end on erase blocks is refused for that reason, even far
    // below the region.
    QTest::newRow("off the erase-block grid")
        << MemoryRange{0xFC00, 0x10000} << MemoryRangeList{{0x0200, 0x0800}}
        << Result::EraseOffBlockGrid
        << "Erase failure at 800: [200 - 800) range is not made of whole erase blocks";
}

void BootloaderProtectionTest::eraseIntoTheWidenedRegionIsRefused()
{
    QFETCH(MemoryRange, bootloader);
    QFETCH(MemoryRangeList, ranges);
    QFETCH(Result, result);
    QFETCH(QString, text);
    SimRow row = simRows().first();
    row.bootloader = bootloader;
    SimRig rig(row);
    QVERIFY(rig.connected);
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);

    // A single range goes through eraseRange, several through eraseRanges, so both paths are
    // covered.
    if (ranges.size() == 1)
        QCOMPARE(writer.eraseRange(ranges.first().start, ranges.first().end), result);
    else
        QCOMPARE(writer.eraseRanges(ranges), result);
    QCOMPARE(texts.last().at(0).toString(), text);
    // Every refusal comes before any request reaches the rig.
    QVERIFY(rig.requests().isEmpty());
}

void BootloaderProtectionTest::unsoundRegionRefusesEveryEraseAndWrite_data()
{
    QTest::addColumn<MemoryRange>("reported");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << MemoryRange{0xFC00, 0xFC00}
                           << "The bootloader reports an empty or wrapping region [FC00 - FC00).";
    QTest::newRow("wrapping") << MemoryRange{0xFC00, 0x0400}
                              << "The bootloader reports an empty or wrapping region [FC00 - 400).";
    QTest::newRow("above program memory")
        << MemoryRange{0x10000, 0x10400}
        << "The bootloader region [10000 - 10400) lies outside program memory [0 - 10000).";
    QTest::newRow("reaching past program memory")
        << MemoryRange{0xFC00, 0x10400}
        << "The bootloader region [FC00 - 10400) lies outside program memory [0 - 10000).";
}

void BootloaderProtectionTest::unsoundRegionRefusesEveryEraseAndWrite()
{
    QFETCH(MemoryRange, reported);
    QFETCH(QString, text);
    // The rig's profile is edited after lookup so that it carries the unsound region as if the
    // bootloader reported it.
    SimRig rig(simRows().first(), [&](DeviceProfile &p) {
        p.startBootloader = reported.start;
        p.endBootloader = reported.end;
    });
    QVERIFY(rig.found);
    const DeviceProfile &p = rig.profile;
    QCOMPARE(p.bootloaderRegionProblem(), text);
    MemoryImage image(&p);
    image.blank();
    fillImage(image, p.startFlash, p.endFlash, 1);
    MemoryImage previous(&p);
    previous.blank();
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);

    const Result unsound = Result::BootloaderRegionUnsound;
    // With an unsound region, every full write, incremental write and Erase Device is refused
    // under both Write Config settings.
    for (bool writeConfig : {false, true}) {
        rig.session.writeOptions().writeConfig = writeConfig;
        QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), unsound);
        QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash, &previous), unsound);
        QCOMPARE(eraseDevice(rig, writeConfig, &image), unsound);
    }
    // Even a range nowhere near the region is refused.
    QCOMPARE(writer.eraseRange(0x0000, 0x0400), unsound);
    QCOMPARE(writer.eraseRanges({{0x0000, 0x0400}}), unsound);
    // The last status text is the profile's own description of the problem.
    QCOMPARE(texts.last().at(0).toString(), text);
    QVERIFY(rig.requests().isEmpty());
}

void BootloaderProtectionTest::plansSpareABootloaderOffTheGrid_data()
{
    QTest::addColumn<QString>("plan");
    QTest::newRow("Erase Device") << "erase";
    QTest::newRow("write, Write Config off") << "write";
    QTest::newRow("write, Write Config on") << "write config";
    QTest::newRow("incremental write") << "incremental";
}

void BootloaderProtectionTest::plansSpareABootloaderOffTheGrid()
{
    QFETCH(QString, plan);
    // The bootloader starts half-way into the erase block at 0xFC00: that whole block is its.
    SimRow row = simRows().first();
    row.bootloader = {0xFE00, 0x10000};
    SimRig rig(row);
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    rig.fillProgramWithPattern();
    MemoryImage image(&p);
    image.blank();
    // The image asks for data right across the protected block [FC00, 10000).
    fillImage(image, 0xF000, 0x10000, 3);
    MemoryImage previous(&p);
    previous.blank();
    DeviceWriter &writer = rig.session.writer();
    rig.session.writeOptions().writeConfig = plan == QLatin1String("write config");

    Result result = Result::Success;
    if (plan == QLatin1String("erase"))
        result = eraseDevice(rig, true);
    else if (plan == QLatin1String("incremental"))
        result = writer.writeFlash(image, p.startFlash, p.endFlash, &previous);
    else
        result = writer.writeFlash(image, p.startFlash, p.endFlash);

    // A plan that sent nothing would pass the checks below trivially, so it must have sent some
    // requests.
    QVERIFY(!rig.requests().isEmpty());
    QCOMPARE(touchesOfProtectedRegion(rig), 0);
    QCOMPARE(result, Result::Success);
    // Steps of 2 walk each word of this row from 0xFC00 up; each must still hold the pattern the
    // rig filled in.
    for (quint32 a = 0xFC00; a < 0x10000; a += 2) {
        const quint32 index = quint32(rig.marker.memory().programIndex(a));
        if (rig.simWord(a) != SimRig::patternWord(index, p.blankValue))
            QFAIL(qPrintable(QStringLiteral("word at %1 changed").arg(a, 0, 16)));
    }
    // Erase Device leaves the blocks below blank, so only the write plans are checked for their
    // data.
    if (plan != QLatin1String("erase")) {
        for (quint32 a = 0xF000; a < 0xFC00; a += 2)
            QCOMPARE(rig.simWord(a), image.programWord(p.wordIndex(a)));
    }
}

void BootloaderProtectionTest::family32ConfigurationSurvivesUnlessWritten_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("imageHoldsConfig");
    QTest::addColumn<bool>("configWritten");
    QTest::newRow("write, image without configuration") << "write" << false << false;
    QTest::newRow("Erase Device") << "erase" << false << false;
    QTest::newRow("write, image with configuration") << "write" << true << true;
}

void BootloaderProtectionTest::family32ConfigurationSurvivesUnlessWritten()
{
    QFETCH(QString, plan);
    QFETCH(bool, imageHoldsConfig);
    QFETCH(bool, configWritten);
    // This row keeps its configuration in program memory, as the next check confirms.
    SimRig rig(simRows().at(4));
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    QVERIFY(p.configInFlash());
    rig.fillProgramWithPattern();
    MemoryImage image(&p);
    image.blank();
    fillImage(image, p.startFlash + 0x4000, p.startFlash + 0x4400, 5);
    if (imageHoldsConfig)
        fillImage(image, p.startConfig, p.endConfig, 0x0C000000);
    DeviceWriter &writer = rig.session.writer();
    // Write Config is on in every case: configuration must still be left alone unless the image
    // holds some.
    rig.session.writeOptions().writeConfig = true;

    const Result result = plan == QLatin1String("erase")
        ? eraseDevice(rig, true)
        : writer.writeFlash(image, p.startFlash, p.endFlash);
    for (quint32 a = p.startConfig; a < p.endConfig; a += 4) {
        const quint32 index = quint32(rig.marker.memory().programIndex(a));
        // Configuration words are four addresses apart here; each holds the image's word if
        // written, else the rig's pattern.
        const quint32 expected = configWritten ? image.programWord(p.wordIndex(a))
                                               : SimRig::patternWord(index, p.blankValue);
        QCOMPARE(rig.simWord(a), expected);
    }
    QCOMPARE(result, Result::Success);
    // A bulk erase would also reach the configuration, so no plan may use one.
    QCOMPARE(rig.requests(BootPacket::BulkErase).size(), 0);
}

void BootloaderProtectionTest::writeBlockLargerThanTheBufferIsRefused()
{
    // Requests of 40 bytes cannot hold one 64-byte write block, and WriteFlash counts whole
    // blocks: neither the whole block nor a piece of it can be sent.
    SimRig rig(simRows().first(), [](DeviceProfile &p) { p.endGpr = p.startGpr + 40 + 15; });
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    fillImage(image, 0x0000, 0x0100, 1);
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);

    // Refused before any request is sent, with the failure placed at address 0.
    QCOMPARE(writer.writeFlash(image, p.startFlash, p.endFlash), Result::WriteBlockTooLarge);
    QCOMPARE(texts.last().at(0).toString(),
             QStringLiteral("Write failure at 0: Bootloader buffer cannot hold one write block"));
    QVERIFY(rig.requests().isEmpty());
}

void BootloaderProtectionTest::noPlanReachesTheWidenedRegion()
{
    const QList<SimRow> rows = simRows();
    for (quint32 seed = 1; seed <= 200; ++seed) {
        // Each seed fixes the row, the region and both images, so a failing seed can be rerun as
        // it was.
        QRandomGenerator rng(seed);
        SimRow row = rows.at(rng.bounded(int(rows.size())));
        // The row's own profile decides where a region can go; the simulator reports it.
        bool found = false;
        // The region is placed using the row's own profile before the rig is built with it.
        const DeviceProfile base = SimRig::rowProfile(row, {}, &found);
        QVERIFY(found);
        row.bootloader = randomBootloader(base, rng);
        SimRig rig(row, {}, SimMarker::Contents::AsShipped);
        // Names the seed, row and region in every failure message.
        const QString what = QStringLiteral("seed %1, %2, bootloader [%3 - %4)")
                                 .arg(seed)
                                 .arg(QLatin1String(row.name))
                                 .arg(row.bootloader.start, 0, 16)
                                 .arg(row.bootloader.end, 0, 16);
        QVERIFY2(rig.connected, qPrintable(what));
        const DeviceProfile &p = rig.profile;
        const MemoryImage image = randomImage(p, rng);
        const MemoryImage previous = randomImage(p, rng);
        DeviceWriter &writer = rig.session.writer();

        // Every plan runs to its end, so that every request it makes is counted.
        const bool writeConfig = rng.bounded(2);
        // Results are collected and compared only at the end, so a failing plan does not keep the
        // later plans from running.
        QList<Result> results{eraseDevice(rig, writeConfig, &image)};
        for (bool config : {false, true}) {
            rig.session.writeOptions().writeConfig = config;
            results << writer.writeFlash(image, p.startFlash, p.endFlash);
        }
        rig.session.writeOptions().writeConfig = writeConfig;
        // The incremental write runs against a second random image standing for the earlier
        // contents.
        results << writer.writeFlash(image, p.startFlash, p.endFlash, &previous);
        // Counted twice: by the requests the tool sent and by the simulated marker itself.
        QVERIFY2(touchesOfProtectedRegion(rig) == 0, qPrintable(what));
        QVERIFY2(rig.marker.bootloaderTouches() == 0, qPrintable(what));
        // No erase seen by the simulated engine was off the erase-block grid.
        QVERIFY2(rig.marker.engine().stats().unalignedErases == 0, qPrintable(what));
        QCOMPARE(results, QList<Result>(4, Result::Success));
    }
}

QTEST_GUILESS_MAIN(BootloaderProtectionTest)
#include "tst_bootloaderprotection.moc"
