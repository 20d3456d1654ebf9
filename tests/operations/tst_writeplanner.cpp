/*
 * Tests for WritePlanner, which turns a profile and a memory image into ordered lists of half-open
 * ranges to erase, write and verify. Each test builds a profile from TestProfiles, fills a
 * MemoryImage with fillProgram, runs planWrite, planErase, planVerify or a helper, and compares
 * the lists it returns. QCOMPARE on a MemoryRangeList checks order as well as contents, so the
 * order of erases and writes is part of what is tested. A planner sees changes made to its profile
 * or options after it is built, as the Family14 and erase-and-verify tests show, so both must
 * outlive it.
 */
#include "memoryimage.h"
#include "testprofiles.h"
#include "writeplanner.h"

#include <QRandomGenerator>
#include <QTest>

using namespace TestProfiles;

// These registrations let addColumn and QFETCH carry ranges, range lists and profiles in
// data-driven rows.
Q_DECLARE_METATYPE(MemoryRange)
Q_DECLARE_METATYPE(MemoryRangeList)
Q_DECLARE_METATYPE(DeviceProfile)

namespace QTest {
// Without this specialization a failing QCOMPARE of two range lists prints no contents. It prints
// each range as "[start, end) " in hex, so an erase list comes out as "[800, c00) [0, 400) ".
template<>
char *toString(const MemoryRangeList &list)
{
    QByteArray text;
    for (const MemoryRange &r : list)
        text += QByteArray("[") + QByteArray::number(r.start, 16) + ", "
            + QByteArray::number(r.end, 16) + ") ";
    // qstrdup copies the text into a heap buffer that QTest deletes after printing it. The local
    // QByteArray is gone by then.
    return qstrdup(text.constData());
}
} // namespace QTest

// Each private slot is run as one test, and each slot ending in _data fills the row table for the
// slot of the same name.
class WritePlannerTest : public QObject
{
    Q_OBJECT

private slots:
    void twoRunsGiveAscendingWritesAndDescendingErases();
    void incrementalPlanTouchesOnlyChangedBlocks();
    void bootloaderOnlyDataGivesEmptyPlan();
    void longRunIsSplitIntoWholeWriteBlocks();
    void splitNeverExceeds255Blocks();
    void configPageOrdering_data();
    void configPageOrdering();
    void configBlockUntouchedWhenRunEndsBelowIt();
    void excludeBootloader_data();
    void excludeBootloader();
    void everyListPassesTheWidenedExclusion_data();
    void everyListPassesTheWidenedExclusion();
    void family32ConfigurationErasedOnlyWhenWritten_data();
    void family32ConfigurationErasedOnlyWhenWritten();
    void incrementalErasesBlocksThatWentBlank_data();
    void incrementalErasesBlocksThatWentBlank();
    void fullWriteErasesBlankBlocksWhenAsked_data();
    void fullWriteErasesBlankBlocksWhenAsked();
    void writeBlockLargerThanPacketIsNotSplit();
    void blankWriteCountNeverWraps_data();
    void blankWriteCountNeverWraps();
    void plansAtTheTopOfTheAddressSpaceEnd_data();
    void plansAtTheTopOfTheAddressSpaceEnd();
    void family14WithoutEraseCommandWritesWholeEraseBlocks();
    void eraseAndVerifyPlans();
    void randomImagesNeverTouchBootloader_data();
    void randomImagesNeverTouchBootloader();
};

// Writes cover only the words that hold data. Erases are rounded out to whole erase blocks of
// 0x400, so the run [0x0800, 0x0840) needs [0x0800, 0x0C00) erased. Erases come highest block
// first and writes lowest first.
void WritePlannerTest::twoRunsGiveAscendingWritesAndDescendingErases()
{
    const DeviceProfile profile = exampleFamily16();
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x0000, 0x0100, 0x10);
    fillProgram(image, 0x0800, 0x0840, 0x20);

    WritePlanner planner(profile);
    // The largest write request for this profile, in bytes. The split in
    // longRunIsSplitIntoWholeWriteBlocks rounds it down to whole write blocks.
    QCOMPARE(planner.maxWriteBytes(), 3817u);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    QCOMPARE(write, (MemoryRangeList{{0x0000, 0x0100}, {0x0800, 0x0840}}));
    QCOMPARE(erase, (MemoryRangeList{{0x0800, 0x0C00}, {0x0000, 0x0400}}));
}

void WritePlannerTest::incrementalPlanTouchesOnlyChangedBlocks()
{
    const DeviceProfile profile = exampleFamily16();
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x0000, 0x0100, 0x10);
    fillProgram(image, 0x0800, 0x0840, 0x20);
    MemoryImage previous = image;
    // Only the word at 0x0010 differs from the previous image. Only its erase block [0x0000,
    // 0x0400) is erased, and only the data in that block is written. The unchanged run at 0x0800
    // is left alone.
    previous.setProgramWord(profile.wordIndex(0x0010), 0x1234);

    WritePlanner planner(profile);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image, &previous);
    QCOMPARE(write, (MemoryRangeList{{0x0000, 0x0100}}));
    QCOMPARE(erase, (MemoryRangeList{{0x0000, 0x0400}}));

    // A bit outside the word's width is no change at all.
    MemoryImage same = image;
    // The copy differs from the image only in bit 16, and the planner ignores bits above the
    // word's width when it compares. The image counts as unchanged, so the plan is empty.
    same.setProgramWord(profile.wordIndex(0x0810), image.programWord(profile.wordIndex(0x0810))
                                                       | 0x10000);
    erase.clear();
    write.clear();
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image, &same);
    QVERIFY(write.isEmpty());
    QVERIFY(erase.isEmpty());
}

void WritePlannerTest::bootloaderOnlyDataGivesEmptyPlan()
{
    const DeviceProfile profile = exampleFamily16();
    MemoryImage image(&profile);
    image.blank();
    // In this profile the bootloader is [0x7C00, 0x8000), and the data lies only there.
    fillProgram(image, 0x7C00, 0x8000, 1);

    WritePlanner planner(profile);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    QVERIFY(write.isEmpty());
    QVERIFY(erase.isEmpty());
    // With no data outside the bootloader, findDataStart scans to the end and returns endFlash as
    // its "nothing found" value.
    QCOMPARE(planner.findDataStart(0, image), profile.endFlash);
}

void WritePlannerTest::longRunIsSplitIntoWholeWriteBlocks()
{
    const DeviceProfile profile = exampleFamily16();
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x0000, 0x2000, 1);

    WritePlanner planner(profile);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    // 3817 bytes hold 59 whole blocks of 64, which is 3776 bytes or 0xEC0. Each piece is that
    // size, and the last piece takes the remaining 0x280. The erase stays a single range because
    // the blocks it covers are contiguous.
    QCOMPARE(write, (MemoryRangeList{{0x0000, 0x0EC0}, {0x0EC0, 0x1D80}, {0x1D80, 0x2000}}));
    QCOMPARE(erase, (MemoryRangeList{{0x0000, 0x2000}}));
}

void WritePlannerTest::splitNeverExceeds255Blocks()
{
    // A request buffer of 20000 bytes could take 312 blocks of 64; the count byte cannot.
    DeviceProfile profile = exampleFamily16();
    // The buffer has 15 bytes more than its payload, as in writeBlockLargerThanPacketIsNotSplit.
    // This leaves a payload of 20000 bytes.
    profile.endGpr = 20000 + 15;
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x0000, 0x7C00, 1);

    WritePlanner planner(profile);
    // The count byte caps a request at 255 blocks, which is 16320 bytes.
    QCOMPARE(planner.maxWriteBytes(), 255u * 64);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    QCOMPARE(write.first(), (MemoryRange{0, 255 * 64}));
    for (const MemoryRange &r : write)
        QVERIFY(r.size() / profile.writeBlockSize <= 255);
    // The last write stops where the bootloader begins.
    QCOMPARE(write.last().end, 0x7C00u);
}

void WritePlannerTest::configPageOrdering_data()
{
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<MemoryRangeList>("expectedWrite");
    QTest::addColumn<MemoryRangeList>("expectedErase");

    // In this profile the configuration block is the last write block, [0x7FC0, 0x8000), and the
    // configuration page is the last erase block, [0x7C00, 0x8000). With the flag set, the
    // configuration block is written first and the page is erased last.
    QTest::newRow("flag set: config block first, config page last")
        << true << MemoryRangeList{{0x7FC0, 0x8000}, {0x6000, 0x7FC0}}
        << MemoryRangeList{{0x6000, 0x7C00}, {0x7C00, 0x8000}};
    // With the flag clear, the write list still reaches 0x8000, but the erase list stops at
    // 0x7C00.
    QTest::newRow("flag clear: config page left out of the erase")
        << false << MemoryRangeList{{0x6000, 0x8000}} << MemoryRangeList{{0x6000, 0x7C00}};
}

void WritePlannerTest::configPageOrdering()
{
    QFETCH(bool, writeConfig);
    QFETCH(MemoryRangeList, expectedWrite);
    QFETCH(MemoryRangeList, expectedErase);

    DeviceProfile profile = configInFlashFamily16();
    // A large buffer keeps all of [0x6000, 0x8000) in one write request, so only the configuration
    // ordering changes the lists.
    profile.endGpr = 20000; // no split in the way
    QVERIFY(profile.configInFlash());
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x6000, 0x8000, 1);

    const WriteOptions options{.writeConfig = writeConfig};
    WritePlanner planner(profile, options);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    QCOMPARE(write, expectedWrite);
    QCOMPARE(erase, expectedErase);
}

void WritePlannerTest::configBlockUntouchedWhenRunEndsBelowIt()
{
    const DeviceProfile profile = configInFlashFamily16();
    WritePlanner planner(profile);
    MemoryRangeList write{{0x6000, 0x7FC0}};
    // A run ending at 0x7FC0 does not include the configuration block, so there is nothing to
    // move.
    planner.writeConfigBlockFirst(write);
    QCOMPARE(write, (MemoryRangeList{{0x6000, 0x7FC0}}));

    // A run that is only the configuration block is moved, not duplicated.
    write = {{0x1000, 0x1040}, {0x7FC0, 0x8000}};
    planner.writeConfigBlockFirst(write);
    // The configuration block goes to the front, and the other runs keep their order behind it.
    QCOMPARE(write, (MemoryRangeList{{0x7FC0, 0x8000}, {0x1000, 0x1040}}));
}

void WritePlannerTest::excludeBootloader_data()
{
    QTest::addColumn<MemoryRangeList>("input");
    QTest::addColumn<MemoryRangeList>("expected");

    // Bootloader of the example profile, moved down so ranges can reach past it.
    QTest::newRow("equal") << MemoryRangeList{{0x4000, 0x4400}} << MemoryRangeList{};
    // The bootloader is cut out of a range that spans it, leaving two pieces. The piece above it
    // comes first.
    QTest::newRow("containing: upper piece first")
        << MemoryRangeList{{0x0000, 0x8000}}
        << MemoryRangeList{{0x4400, 0x8000}, {0x0000, 0x4000}};
    QTest::newRow("starting at it") << MemoryRangeList{{0x4000, 0x5000}}
                                    << MemoryRangeList{{0x4400, 0x5000}};
    QTest::newRow("ending at it") << MemoryRangeList{{0x3000, 0x4400}}
                                  << MemoryRangeList{{0x3000, 0x4000}};
    // Ranges are half-open, so a range that ends at 0x4000 or starts at 0x4400 only touches the
    // bootloader and is kept whole.
    QTest::newRow("neighbours untouched, order kept")
        << MemoryRangeList{{0x4400, 0x4800}, {0x3C00, 0x4400}, {0x0000, 0x4000}}
        << MemoryRangeList{{0x4400, 0x4800}, {0x3C00, 0x4000}, {0x0000, 0x4000}};
}

void WritePlannerTest::excludeBootloader()
{
    QFETCH(MemoryRangeList, input);
    QFETCH(MemoryRangeList, expected);
    DeviceProfile profile = exampleFamily16();
    profile.startBootloader = 0x4000;
    profile.endBootloader = 0x4400;
    WritePlanner planner(profile);
    // The list is changed in place.
    planner.excludeBootloader(input);
    QCOMPARE(input, expected);
}

void WritePlannerTest::everyListPassesTheWidenedExclusion_data()
{
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<bool>("incremental");
    QTest::newRow("Write Config off") << false << false;
    QTest::newRow("Write Config on") << true << false;
    QTest::newRow("incremental, Write Config off") << false << true;
}

void WritePlannerTest::everyListPassesTheWidenedExclusion()
{
    QFETCH(bool, writeConfig);
    QFETCH(bool, incremental);
    // The bootloader starts inside the erase block at 0xFC00; erasing that block would take
    // the bootloader's first words with it.
    const DeviceProfile profile = misalignedBootFamily16();
    // protectedRegion rounds the bootloader out to the erase block that holds its first word.
    // Every plan must stop at 0xFC00, not where the bootloader itself starts.
    const MemoryRange guarded{0xFC00, 0x10000};
    QCOMPARE(profile.protectedRegion(), guarded);
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0xF000, 0x10000, 1);
    MemoryImage previous(&profile);
    previous.blank();

    const WriteOptions options{.writeConfig = writeConfig};
    WritePlanner planner(profile, options);
    MemoryRangeList erase, write, wholeErase, verify;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image,
                      incremental ? &previous : nullptr);
    planner.planErase(wholeErase);
    planner.planVerify(verify, profile.startFlash, profile.endFlash);
    QCOMPARE(write, (MemoryRangeList{{0xF000, 0xFC00}}));
    QCOMPARE(erase, (MemoryRangeList{{0xF000, 0xFC00}}));
    QCOMPARE(wholeErase, (MemoryRangeList{{0x0000, 0xFC00}}));
    QCOMPARE(verify, (MemoryRangeList{{0x0000, 0xFC00}}));
    // From 0xFA00 data is found at once. From 0xFC00 the rest of memory is protected, so endFlash
    // comes back as "nothing found".
    QCOMPARE(planner.findDataStart(0xFA00, image), 0xFA00u);
    QCOMPARE(planner.findDataStart(0xFC00, image), profile.endFlash);
}

void WritePlannerTest::family32ConfigurationErasedOnlyWhenWritten_data()
{
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<bool>("imageHoldsConfig");
    QTest::addColumn<bool>("configPageErased");
    QTest::newRow("Write Config off") << false << true << false;
    QTest::newRow("Write Config on, image without configuration") << true << false << false;
    QTest::newRow("Write Config on, image with configuration") << true << true << true;
}

void WritePlannerTest::family32ConfigurationErasedOnlyWhenWritten()
{
    QFETCH(bool, writeConfig);
    QFETCH(bool, imageHoldsConfig);
    QFETCH(bool, configPageErased);

    // Configuration in the last page of program memory, bootloader at the bottom.
    const DeviceProfile profile = family32();
    QVERIFY(profile.configInFlash());
    // For this profile the configuration page is the last erase block of program memory.
    const quint32 configPage = profile.endFlash - profile.eraseBlockSize;
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x1D004000, 0x1D004200, 1);
    // The configuration page also holds application words. Whether they are written depends on
    // whether the page is erased.
    fillProgram(image, configPage, configPage + 0x20, 1); // application words of that page
    if (imageHoldsConfig)
        fillProgram(image, profile.startConfig, profile.endConfig, 0x0F);

    const WriteOptions options{.writeConfig = writeConfig};
    WritePlanner planner(profile, options);
    // This reports whether the image has data in the configuration range. Together with
    // writeConfig, it decides if the page is touched.
    QCOMPARE(planner.imageHoldsConfig(image), imageHoldsConfig);
    MemoryRangeList erase, write, wholeErase;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    planner.planErase(wholeErase, &image);

    // Everything but the bootloader, the configuration page last when it is erased at all.
    const MemoryRangeList expectedErase = configPageErased
        ? MemoryRangeList{{0x1D003000, configPage}, {configPage, profile.endFlash}}
        : MemoryRangeList{{0x1D003000, configPage}};
    // A whole-memory write on this profile erases every block above the bootloader, including
    // blank ones. The erase starts at 0x1D003000.
    QCOMPARE(erase, expectedErase);
    QCOMPARE(wholeErase, expectedErase);
    // A page that is not erased is not written either; the configuration block goes first.
    const MemoryRangeList expectedWrite = configPageErased
        ? MemoryRangeList{{profile.endFlash - profile.writeBlockSize, profile.endFlash},
                          {0x1D004000, 0x1D004200},
                          {configPage, configPage + profile.writeBlockSize}}
        : MemoryRangeList{{0x1D004000, 0x1D004200}};
    QCOMPARE(write, expectedWrite);
    // A page the write keeps is not verified either: its old configuration would read as a
    // failure, and a repair would erase it.
    MemoryRangeList verify;
    planner.planVerify(verify, profile.startFlash, profile.endFlash, &image);
    // The verify range ends at configPage when the page is kept, so the old configuration is never
    // compared.
    QCOMPARE(verify, (MemoryRangeList{{0x1D003000, configPageErased ? profile.endFlash
                                                                     : configPage}}));
    MemoryRangeList kept{{configPage, profile.endFlash}};
    // leaveConfigPage removes the page from the list and returns true exactly when the plan keeps
    // the page.
    QCOMPARE(planner.leaveConfigPage(kept, &image), !configPageErased);
    QCOMPARE(kept.isEmpty(), !configPageErased);

    // Without an image to put it back from, Erase Device keeps the configuration.
    wholeErase.clear();
    // With no image passed, planErase leaves the configuration page out even though writeConfig
    // may be set.
    planner.planErase(wholeErase);
    QCOMPARE(wholeErase, (MemoryRangeList{{0x1D003000, configPage}}));

    // A write of part of memory blanks that part, not everything else with it.
    erase.clear();
    write.clear();
    // Given a range below the configuration page, only that range is erased. Its blank part up to
    // 0x1D005000 is included.
    planner.planWrite(erase, write, 0x1D004000, 0x1D005000, image);
    QCOMPARE(erase, (MemoryRangeList{{0x1D004000, 0x1D005000}}));
    QCOMPARE(write, (MemoryRangeList{{0x1D004000, 0x1D004200}}));
}

void WritePlannerTest::incrementalErasesBlocksThatWentBlank_data()
{
    QTest::addColumn<DeviceProfile>("profile");
    QTest::addColumn<MemoryRangeList>("expectedErase");
    QTest::addColumn<MemoryRangeList>("expectedWrite");
    // The image keeps [0x0000, 0x0100) unchanged and clears the data at 0x0800.
    QTest::newRow("erase command: the block is erased")
        << exampleFamily16() << MemoryRangeList{{0x0800, 0x0C00}} << MemoryRangeList{};
    // Without an erase command (erase blocks of 32 words), blank words are written instead.
    QTest::newRow("no erase command: the block is written blank")
        << family14(false) << MemoryRangeList{} << MemoryRangeList{{0x0800, 0x0820}};
}

void WritePlannerTest::incrementalErasesBlocksThatWentBlank()
{
    QFETCH(DeviceProfile, profile);
    QFETCH(MemoryRangeList, expectedErase);
    QFETCH(MemoryRangeList, expectedWrite);
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x0000, 0x0100, 0x10);
    MemoryImage previous = image;
    // Only the previous image has data at [0x0800, 0x0810), so that block went blank in the new
    // image.
    fillProgram(previous, 0x0800, 0x0810, 0x20);

    WritePlanner planner(profile);
    MemoryRangeList erase, write;
    // With a previous image the plan is incremental. [0x0000, 0x0100) matches it and gets neither
    // an erase nor a write.
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image, &previous);
    QCOMPARE(erase, expectedErase);
    QCOMPARE(write, expectedWrite);
}

void WritePlannerTest::fullWriteErasesBlankBlocksWhenAsked_data()
{
    QTest::addColumn<DeviceProfile>("profile");
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<MemoryRange>("range");
    QTest::addColumn<MemoryRangeList>("expectedErase");
    // The image holds data at [0x0000, 0x0100) and [0x0800, 0x0840) (the configuration
    // profile: at [0x6000, 0x8000)); everything else is blank.
    const DeviceProfile example = exampleFamily16();
    // With BlankBlocks::Erase, every block inside the range is erased, with or without data.
    // [0x7C00, 0x8000) is the bootloader and is left out.
    QTest::newRow("whole memory in one run, bootloader left out")
        << example << false << MemoryRange{0x0000, 0x8000} << MemoryRangeList{{0x0000, 0x7C00}};
    // Range [0x0200, 0x1A00): the block [0x0000, 0x0400) starts below the range and [0x1800,
    // 0x1C00) ends above it. Neither has data inside the range, so both stay, and the erase is
    // [0x0400, 0x1800).
    QTest::newRow("blank blocks only partly inside the range stay")
        << example << false << MemoryRange{0x0200, 0x1A00} << MemoryRangeList{{0x0400, 0x1800}};
    // Range [0x0080, 0x1000) takes the data at [0x0080, 0x0100). The block [0x0000, 0x0400)
    // holding it is erased whole, and it joins the blank blocks after it into a single range.
    QTest::newRow("a partly covered block that gets data is erased")
        << example << false << MemoryRange{0x0080, 0x1000} << MemoryRangeList{{0x0000, 0x1000}};
    // For this profile the erase starts at 0x0400, and the configuration page comes last when
    // Write Config is on.
    QTest::newRow("configuration page erased last")
        << configInFlashFamily16() << true << MemoryRange{0x0000, 0x8000}
        << MemoryRangeList{{0x0400, 0x7C00}, {0x7C00, 0x8000}};
    QTest::newRow("configuration page kept without Write Config")
        << configInFlashFamily16() << false << MemoryRange{0x0000, 0x8000}
        << MemoryRangeList{{0x0400, 0x7C00}};
    // A blank block would cost a whole block of blank words on the line.
    QTest::newRow("no erase command: blank blocks are not written")
        << family14(false) << false << MemoryRange{0x0000, 0x2000} << MemoryRangeList{};
}

// Old data in blocks the image leaves blank goes with the write itself; what is written
// stays the same as without the option.
void WritePlannerTest::fullWriteErasesBlankBlocksWhenAsked()
{
    QFETCH(DeviceProfile, profile);
    QFETCH(bool, writeConfig);
    QFETCH(MemoryRange, range);
    QFETCH(MemoryRangeList, expectedErase);
    MemoryImage image(&profile);
    image.blank();
    if (profile.configInFlash()) {
        fillProgram(image, 0x6000, 0x8000, 1);
    } else {
        fillProgram(image, 0x0000, 0x0100, 0x10);
        fillProgram(image, 0x0800, 0x0840, 0x20);
    }

    const WriteOptions options{.writeConfig = writeConfig};
    WritePlanner planner(profile, options);
    MemoryRangeList keptErase, keptWrite, erase, write;
    // The same plan without the option gives the write list that the option must not change.
    planner.planWrite(keptErase, keptWrite, range.start, range.end, image);
    planner.planWrite(erase, write, range.start, range.end, image, nullptr,
                      WritePlanner::BlankBlocks::Erase);
    QCOMPARE(erase, expectedErase);
    QCOMPARE(write, keptWrite);

    // A previous image makes the write incremental: only changed blocks, as before.
    MemoryImage previous = image;
    // A change at range.start + 0x10 makes the image differ from the previous one. With a previous
    // image, BlankBlocks::Erase adds nothing to the plan.
    previous.setProgramWord(profile.wordIndex(range.start + 0x10), 0x0123);
    MemoryRangeList incrementalErase, incrementalWrite, askedErase, askedWrite;
    planner.planWrite(incrementalErase, incrementalWrite, range.start, range.end, image, &previous);
    planner.planWrite(askedErase, askedWrite, range.start, range.end, image, &previous,
                      WritePlanner::BlankBlocks::Erase);
    QCOMPARE(askedErase, incrementalErase);
    QCOMPARE(askedWrite, incrementalWrite);
}

void WritePlannerTest::writeBlockLargerThanPacketIsNotSplit()
{
    // Requests of 40 bytes cannot carry one 64-byte block; the plan keeps whole ranges (the
    // writer refuses it) instead of pieces that would carry no block at all.
    DeviceProfile profile = exampleFamily16();
    // The payload is 40 bytes, 15 bytes short of that buffer, and one write block is 64 bytes.
    profile.endGpr = profile.startGpr + 40 + 15;
    MemoryImage image(&profile);
    image.blank();
    fillProgram(image, 0x0000, 0x0100, 1);
    WritePlanner planner(profile);
    QVERIFY(!planner.writeBlockFitsPacket());
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    // The write is one whole run, not cut to 40-byte pieces.
    QCOMPARE(write, (MemoryRangeList{{0x0000, 0x0100}}));
}

void WritePlannerTest::family14WithoutEraseCommandWritesWholeEraseBlocks()
{
    DeviceProfile profile = family14(false);
    profile.writeBlockSize = 8;
    MemoryImage image(&profile);
    image.blank();
    // The data lies in [0x0044, 0x0048), one write block of 8, inside the erase block [0x0040,
    // 0x0060).
    fillProgram(image, 0x0044, 0x0048, 1);

    WritePlanner planner(profile);
    MemoryRangeList erase, write;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    // Without an erase command the whole 32-address erase block is written, blank words included,
    // and nothing is erased.
    QCOMPARE(write, (MemoryRangeList{{0x0040, 0x0060}}));
    QVERIFY(erase.isEmpty());

    // The planner holds the profile it was given, not a copy, so this change affects the next
    // plan. The erase list is not cleared because the first plan left it empty.
    profile.commandMask = 1;
    write.clear();
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    // With an erase command only the write block holding data is sent, after its erase block is
    // erased.
    QCOMPARE(write, (MemoryRangeList{{0x0040, 0x0048}}));
    QCOMPARE(erase, (MemoryRangeList{{0x0040, 0x0060}}));
}

void WritePlannerTest::blankWriteCountNeverWraps_data()
{
    QTest::addColumn<qint64>("packetBytes");
    QTest::addColumn<quint32>("eraseBlockSize");
    QTest::addColumn<quint32>("writeBlockSize");
    QTest::addColumn<quint32>("bytesPerAddress");
    QTest::addColumn<quint32>("blocks");

    // One erase block of 32 words at 2 bytes each is 64 bytes. A 95-byte buffer holds one such
    // block, and a 64-byte buffer holds none.
    QTest::newRow("Family14 request buffer") << qint64(95) << 32u << 32u << 2u << 1u;
    QTest::newRow("buffer too small for a block") << qint64(64) << 32u << 32u << 2u << 0u;
    // The buffer holds 63 erase blocks of 32, but 8 of them make 256 write blocks of 1.
    QTest::newRow("count byte is the limit") << qint64(4096) << 32u << 1u << 2u << 7u;
    // One erase block of 1024 is 512 write blocks of 2, which is more than a count byte holds. The
    // result is 0, not a wrapped count.
    QTest::newRow("one erase block is past the count") << qint64(8192) << 1024u << 2u << 2u << 0u;
    QTest::newRow("no erase blocks") << qint64(4096) << 0u << 2u << 2u << 0u;
}

// A blank-write request counts write blocks in one byte: a count of 256 would be sent as 0.
void WritePlannerTest::blankWriteCountNeverWraps()
{
    QFETCH(qint64, packetBytes);
    QFETCH(quint32, eraseBlockSize);
    QFETCH(quint32, writeBlockSize);
    QFETCH(quint32, bytesPerAddress);
    QFETCH(quint32, blocks);
    const quint32 perRequest = WritePlanner::blankWriteBlocksPerRequest(
        packetBytes, eraseBlockSize, writeBlockSize, bytesPerAddress);
    QCOMPARE(perRequest, blocks);
    // The check is skipped when the write block size is 0, so it never divides by zero. For the
    // 4096-byte row, 7 erase blocks of 32 are 224 write blocks, which is at most 255.
    if (writeBlockSize)
        QVERIFY(quint64(perRequest) * eraseBlockSize / writeBlockSize <= 255);
}

void WritePlannerTest::plansAtTheTopOfTheAddressSpaceEnd_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<MemoryRangeList>("expectedWrite");

    // Word addresses past the last word would wrap to 0 in 32 bits and scan on for ever.
    QTest::newRow("Family32, data in the last block")
        << int(DeviceFamily::Family32) << true << MemoryRangeList{{0xFFFFFE00, 0xFFFFFFFF}};
    QTest::newRow("Family32, blank") << int(DeviceFamily::Family32) << false << MemoryRangeList{};
    QTest::newRow("Family16, blank") << int(DeviceFamily::Family16) << false << MemoryRangeList{};
}

void WritePlannerTest::plansAtTheTopOfTheAddressSpaceEnd()
{
    QFETCH(int, family);
    QFETCH(bool, withData);
    QFETCH(MemoryRangeList, expectedWrite);

    // A hand-made profile whose program memory ends at 0xFFFFFFFF (an ENDFLASH of -1).
    DeviceProfile profile = family == DeviceFamily::Family32 ? family32() : exampleFamily16();
    profile.startFlash = 0xFFFF0000;
    profile.endFlash = 0xFFFFFFFF;
    profile.startBootloader = 0xFFFF0000;
    profile.endBootloader = 0xFFFF1000;
    // An empty configuration range keeps configuration handling out of these plans.
    profile.startConfig = profile.endConfig = 0;
    MemoryImage image(&profile);
    image.blank();
    if (withData)
        fillProgram(image, 0xFFFFFFF0, 0xFFFFFFFC, 1);
    MemoryImage previous(&profile);
    previous.blank();

    WritePlanner planner(profile);
    MemoryRangeList erase, write, verify;
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
    QCOMPARE(write, expectedWrite);
    write.clear();
    erase.clear();
    // A blank previous image makes the plan incremental. The data must give the same write as a
    // full plan, and with no data both plans are empty.
    planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image, &previous);
    QCOMPARE(write, expectedWrite);
    planner.planVerify(verify, profile.startFlash, profile.endFlash, &image);
    // Verify covers everything above the bootloader, [0xFFFF0000, 0xFFFF1000), up to endFlash.
    QCOMPARE(verify, (MemoryRangeList{{0xFFFF1000, 0xFFFFFFFF}}));
}

void WritePlannerTest::eraseAndVerifyPlans()
{
    const DeviceProfile separate = exampleFamily16();
    WritePlanner planner(separate);
    MemoryRangeList list;
    planner.planErase(list);
    QCOMPARE(list, (MemoryRangeList{{0x0000, 0x7C00}}));
    list.clear();
    planner.planVerify(list, 0x0000, 0x8000);
    QCOMPARE(list, (MemoryRangeList{{0x0000, 0x7C00}}));

    const DeviceProfile inFlash = configInFlashFamily16();
    WriteOptions configOptions;
    // The planner is const, but it reads configOptions when it plans, so changing writeConfig
    // inside the loop changes its erase and verify lists.
    const WritePlanner configPlanner(inFlash, configOptions);
    for (bool writeConfig : {false, true}) {
        configOptions.writeConfig = writeConfig;
        list.clear();
        configPlanner.planErase(list);
        const MemoryRangeList expectedErase = writeConfig
            ? MemoryRangeList{{0x0400, 0x7C00}, {0x7C00, 0x8000}}
            : MemoryRangeList{{0x0400, 0x7C00}};
        QCOMPARE(list, expectedErase);
        list.clear();
        configPlanner.planVerify(list, 0x0000, 0x8000);
        // When the configuration page is written, verify includes it. Contiguous blocks form a
        // single range here, unlike in the erase list.
        const MemoryRangeList expectedVerify = writeConfig ? MemoryRangeList{{0x0400, 0x8000}}
                                                           : MemoryRangeList{{0x0400, 0x7C00}};
        QCOMPARE(list, expectedVerify);
    }
}

void WritePlannerTest::randomImagesNeverTouchBootloader_data()
{
    QTest::addColumn<DeviceProfile>("profile");
    QTest::newRow("Family16 example") << exampleFamily16();
    QTest::newRow("Family16 bootloader off the erase-block grid") << misalignedBootFamily16();
    QTest::newRow("Family16 config in flash") << configInFlashFamily16();
    QTest::newRow("Family14 erase command") << family14(true);
    QTest::newRow("Family14 blank writes") << family14(false);
    QTest::newRow("Family24 config in flash") << family24();
    QTest::newRow("Family32") << family32();
}

void WritePlannerTest::randomImagesNeverTouchBootloader()
{
    QFETCH(DeviceProfile, profile);
    const MemoryRange boot = profile.protectedRegion();
    QVERIFY(!boot.isEmpty());
    auto overlapsBoot = [&](const MemoryRangeList &list) {
        for (const MemoryRange &r : list) {
            // This is the overlap test for half-open ranges. A range that ends at boot.start only
            // touches the bootloader and does not overlap it.
            if (boot.start < r.end && r.start < boot.end)
                return true;
        }
        return false;
    };
    // This is the address step from one word to the next, and it scales the random starts and
    // lengths.
    const quint32 step = profile.nextWordAddress(0);
    const quint32 span = profile.endFlash - profile.startFlash;

    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator rng(seed);
        MemoryImage image(&profile);
        image.blank();
        // QRandomGenerator::bounded excludes its upper bound, so there are 1 to 7 runs, each
        // shorter than two erase blocks.
        const int runs = rng.bounded(1, 8);
        for (int i = 0; i < runs; ++i) {
            const quint32 start = profile.startFlash + rng.bounded(span / step) * step;
            const quint32 length = rng.bounded(1u, 2 * profile.eraseBlockSize / step) * step;
            // The end of each run is clamped to endFlash, so no run goes past program memory.
            fillProgram(image, start, qMin(start + length, profile.endFlash), rng.generate() | 1);
        }
        // Data is placed in the protected region when it lies within program memory. The plans
        // must still leave it out.
        if (boot.start >= profile.startFlash && boot.end <= profile.endFlash)
            fillProgram(image, boot.start, boot.end, 7);

        // Odd seeds turn Write Config on and even seeds turn it off, so both settings are covered.
        const WriteOptions options{.writeConfig = bool(seed % 2)};
        WritePlanner planner(profile, options);
        MemoryRangeList erase, write, verify, wholeErase;
        planner.planWrite(erase, write, profile.startFlash, profile.endFlash, image);
        planner.planVerify(verify, profile.startFlash, profile.endFlash, &image);
        planner.planErase(wholeErase, &image);
        QVERIFY2(!overlapsBoot(write), qPrintable(QString("seed %1").arg(seed)));
        QVERIFY2(!overlapsBoot(erase), qPrintable(QString("seed %1").arg(seed)));
        QVERIFY(!overlapsBoot(verify));
        QVERIFY(!overlapsBoot(wholeErase));

        // Configuration kept in program memory is left alone unless it is written.
        const bool configPageKept = profile.family == DeviceFamily::Family32
            && !(planner.writeConfig() && planner.imageHoldsConfig(image));
        // On Family32 a configuration page that is not written is left out of every plan. Its
        // non-blank words are skipped in the coverage check below.
        const MemoryRange configPage{profile.endFlash - profile.eraseBlockSize, profile.endFlash};
        for (quint32 a = profile.startFlash; a < profile.endFlash; a += step) {
            const quint32 word = image.programWord(profile.wordIndex(a));
            // Each non-blank word outside the bootloader must be in exactly one write range. A
            // count of 0 means the word is lost, and 2 means it is written twice.
            if (boot.contains(a) || (word & profile.blankValue) == profile.blankValue
                || (configPageKept && configPage.contains(a)))
                continue;
            int covering = 0;
            for (const MemoryRange &r : write)
                covering += r.contains(a);
            if (covering != 1)
                QFAIL(qPrintable(QString("seed %1: address %2 covered %3 times")
                                     .arg(seed)
                                     .arg(a, 0, 16)
                                     .arg(covering)));
        }
        if (configPageKept) {
            // A kept configuration page must be out of every erase and verify list, not only out
            // of the write list.
            for (const MemoryRangeList *list : {&erase, &verify, &wholeErase}) {
                for (const MemoryRange &r : *list)
                    QVERIFY2(r.end <= configPage.start, qPrintable(QString("seed %1").arg(seed)));
            }
        }
        for (const MemoryRange &r : write) {
            QVERIFY(r.start >= profile.startFlash && r.end <= profile.endFlash);
            // The header bytes of a request are added to each range's byte count, and the total
            // must fit the profile's largest packet.
            const quint32 header = profile.family == DeviceFamily::Family32 ? 9 : 6;
            QVERIFY(profile.byteCountForRange(r.start, r.end) + header
                    <= profile.maxPacketSize());
        }
    }
}

QTEST_GUILESS_MAIN(WritePlannerTest)
#include "tst_writeplanner.moc"
