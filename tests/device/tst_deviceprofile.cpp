/*
 * Checks, through Qt Test data-driven slots, how DeviceProfile turns a device family and its
 * memory ranges into word indexes, packet sizes, address mapping, capability flags and
 * reset-vector remapping, and how MemoryImage fills, clips and copies the program, EEPROM and
 * configuration arrays it keeps for a profile. Most tests build a profile from TestProfiles,
 * change a few range fields and then run it against a blanked MemoryImage. Each image holds a
 * pointer to its profile, so the profile must be set up before blank() is called, and blank()
 * writes the profile's blank value and configuration defaults. The remap tests also check that a
 * refused remap leaves every program word as it was.
 */
#include "deviceprofile.h"
#include "memoryimage.h"
#include "testprofiles.h"

#include <QTest>

using namespace DeviceFamily;

// Each slot with a matching _data slot is run once per row that the _data slot adds.
class TestDeviceProfile : public QObject
{
    Q_OBJECT

private slots:
    void wordIndex_data();
    void wordIndex();
    void maxPacketSize_data();
    void maxPacketSize();
    void byteArithmetic_data();
    void byteArithmetic();
    void fileToDeviceAddress_data();
    void fileToDeviceAddress();
    void capabilities_data();
    void capabilities();
    void resetKeepsIdentity();
    void findWord_data();
    void findWord();
    void configWordFallsBackToUnknown();

    void remapFamily16();
    void remapFamily14();
    void remapFamily24RoundTrips();
    void remapWithoutValidVector_data();
    void remapWithoutValidVector();
    void remapRefusesWordsItCannotTake_data();
    void remapRefusesWordsItCannotTake();
    void remapRefusesWordsNoPlanWrites_data();
    void remapRefusesWordsNoPlanWrites();
    void remapLeavesAVectorIntoTheBootloaderAlone_data();
    void remapLeavesAVectorIntoTheBootloaderAlone();
    void resetVectorChecks_data();
    void resetVectorChecks();

    void blankAppliesConfigDefaults();
    void family32ConfigDefaultsFillWholeSlots();
    void hasProgramData_data();
    void hasProgramData();
    void blankClearsEverythingOfAnEarlierImport();
    void blankClipsConfigWordsPastTheImage();
    void accessPastTheImageIsClippedAndCounted();
    void copiesAreIndependent();
    void copyProgramFromLeavesEepromAndConfig();
};

// Rows give the byte or word address, the index expected in the program array and the address of
// the following word, per family.
void TestDeviceProfile::wordIndex_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("startFlash");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("index");
    QTest::addColumn<quint32>("next");

    // Family16 counts bytes with two per word, so 0x1001 / 2 = 0x800 and the next word begins two
    // bytes on, at 0x1003.
    QTest::newRow("Family16 odd byte") << int(Family16) << 0u << 0x1001u << 0x800u << 0x1003u;
    // Family32 counts from startFlash in four-byte words: (0x1006 - 0x1000) / 4 = 1, and the next
    // word is at 0x1006 + 4 = 0x100A.
    QTest::newRow("Family32 from startFlash") << int(Family32) << 0x1000u << 0x1006u << 1u << 0x100Au;
    // Family14 addresses are word numbers already, so the index equals the address and the next
    // word is one on.
    QTest::newRow("Family14 word address") << int(Family14) << 0u << 0x1234u << 0x1234u << 0x1235u;
    QTest::newRow("Family24") << int(Family24) << 0u << 0x101u << 0x80u << 0x103u;
    // Family value 0 matches no family and gives the same results as the Family16 row.
    QTest::newRow("unknown family as Family16") << 0 << 0u << 0x1001u << 0x800u << 0x1003u;
}

void TestDeviceProfile::wordIndex()
{
    QFETCH(int, family);
    QFETCH(quint32, startFlash);
    QFETCH(quint32, address);
    QFETCH(quint32, index);
    QFETCH(quint32, next);
    DeviceProfile profile;
    profile.family = family;
    profile.startFlash = startFlash;
    QCOMPARE(profile.wordIndex(address), index);
    QCOMPARE(profile.nextWordAddress(address), next);
}

// Rows set the general-purpose RAM span [startGpr, endGpr) and the packet size expected for it.
void TestDeviceProfile::maxPacketSize_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("startGpr");
    QTest::addColumn<quint32>("endGpr");
    QTest::addColumn<quint32>("size");

    // The span is 0xF60 = 3936 bytes, and the expected size is 15 less, 3921; the "other family"
    // row has the same gap, 256 - 15 = 241.
    QTest::newRow("Family16 marker board") << int(Family16) << 0x000u << 0xF60u << 3921u;
    // The span 0x9000 - 0x800 = 34816 bytes is above the expected 29696, which is also what the
    // "negative" row below expects.
    QTest::newRow("Family24 capped") << int(Family24) << 0x800u << 0x9000u << 29696u;
    // A 4096-byte span gives 1024.
    QTest::newRow("Family24 small RAM") << int(Family24) << 0u << 0x1000u << 1024u;
    QTest::newRow("Family24 negative") << int(Family24) << 0u << 0x400u << 29696u;
    // Family14 expects 95 whatever the span.
    QTest::newRow("Family14 fixed") << int(Family14) << 0u << 0x200u << 95u;
    // A 0x8000-byte span gives 0x800 less, 0x7800.
    QTest::newRow("Family32") << int(Family32) << 0u << 0x8000u << 0x7800u;
    QTest::newRow("other family") << 0 << 0x100u << 0x200u << 241u;
    // No database row: no RAM known. The request size must not wrap to ~4 GiB.
    QTest::newRow("Family16 without RAM") << int(Family16) << 0u << 0u << 0u;
    // With startGpr and endGpr both 0 the expected size is 0, where an unsigned subtraction could
    // have wrapped.
    QTest::newRow("Family32 without RAM") << int(Family32) << 0u << 0u << 0u;
}

void TestDeviceProfile::maxPacketSize()
{
    QFETCH(int, family);
    QFETCH(quint32, startGpr);
    QFETCH(quint32, endGpr);
    QFETCH(quint32, size);
    DeviceProfile profile;
    profile.family = family;
    profile.startGpr = startGpr;
    profile.endGpr = endGpr;
    QCOMPARE(profile.maxPacketSize(), size);
}

// applyFamilyDefaults runs after bytesPerWordFlash is set, and the two helper results are checked
// for a 0x400-long range from 0 and for 12 bytes forward from 0x100.
void TestDeviceProfile::byteArithmetic_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("bytesPerWordFlash");
    QTest::addColumn<quint32>("bytesForRange"); // byteCountForRange(0x000, 0x400)
    QTest::addColumn<quint32>("advancedBy12"); // advanceByBytes(0x100, 12)

    // Three bytes per word over two address units: 0x400 addresses hold 0x600 bytes, and 12 bytes
    // are 4 words, which is 8 addresses, so 0x100 becomes 0x108.
    QTest::newRow("Family24") << int(Family24) << 3u << 0x600u << 0x108u;
    // Family32 and Family16 count addresses in bytes, so the range is 0x400 bytes and 12 bytes
    // move the address by 12, to 0x10C.
    QTest::newRow("Family32") << int(Family32) << 4u << 0x400u << 0x10Cu;
    // Family14 counts words of two bytes, so 0x400 words are 0x800 bytes and 12 bytes are 6 words,
    // giving 0x106.
    QTest::newRow("Family14") << int(Family14) << 2u << 0x800u << 0x106u;
    QTest::newRow("Family16") << int(Family16) << 2u << 0x400u << 0x10Cu;
}

void TestDeviceProfile::byteArithmetic()
{
    QFETCH(int, family);
    QFETCH(quint32, bytesPerWordFlash);
    QFETCH(quint32, bytesForRange);
    QFETCH(quint32, advancedBy12);
    DeviceProfile profile;
    profile.family = family;
    profile.bytesPerWordFlash = bytesPerWordFlash;
    profile.applyFamilyDefaults();
    QCOMPARE(profile.byteCountForRange(0x000, 0x400), bytesForRange);
    QCOMPARE(profile.advanceByBytes(0x100, 12), advancedBy12);
}

// Rows give a HEX file address, the device address expected and whether the file address lies in
// none of the device's areas.
void TestDeviceProfile::fileToDeviceAddress_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("fileAddress");
    QTest::addColumn<quint32>("deviceAddress");
    QTest::addColumn<bool>("outside");

    QTest::newRow("flash") << int(Family16) << 0x1234u << 0x1234u << false;
    // endFlash itself, 0x10000, still maps, so the flash bound is inclusive here.
    QTest::newRow("end of flash included") << int(Family16) << 0x10000u << 0x10000u << false;
    QTest::newRow("EEPROM") << int(Family16) << 0xF00010u << 0xF00010u << false;
    QTest::newRow("config") << int(Family16) << 0x300002u << 0x300002u << false;
    QTest::newRow("user id") << int(Family16) << 0x200004u << 0x200004u << false;
    // An address in no area maps to 0 and raises the outside flag.
    QTest::newRow("nowhere") << int(Family16) << 0x500000u << 0u << true;
    // Family24 file addresses are twice the device address, so 0x400 maps to 0x200.
    QTest::newRow("Family24 halves flash") << int(Family24) << 0x400u << 0x200u << false;
}

void TestDeviceProfile::fileToDeviceAddress()
{
    QFETCH(int, family);
    QFETCH(quint32, fileAddress);
    QFETCH(quint32, deviceAddress);
    QFETCH(bool, outside);
    const DeviceProfile profile = TestProfiles::forFamily(family);
    // The flag starts as the opposite of the expected value, so a test passes only when
    // fileToDeviceAddress writes it.
    bool isOutside = !outside;
    QCOMPARE(profile.fileToDeviceAddress(fileAddress, &isOutside), deviceAddress);
    QCOMPARE(isOutside, outside);
}

// Rows give the command mask, the EEPROM end and the configuration range, followed by the four
// flags expected.
void TestDeviceProfile::capabilities_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("commandMask");
    QTest::addColumn<quint32>("endEeprom");
    QTest::addColumn<quint32>("startConfig");
    QTest::addColumn<quint32>("endConfig");
    QTest::addColumn<bool>("hasEeprom");
    QTest::addColumn<bool>("inFlash");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<bool>("erase");

    // Flash is [0, 0x10000) in every row.
    QTest::newRow("Family16 separate config")
        << int(Family16) << 0u << 0xF00400u << 0x300000u << 0x30000Eu << true << false << true
        << true;
    // Configuration [0xFFF0, 0x10000) lies inside flash [0, 0x10000), so it counts as in flash and
    // not separate.
    QTest::newRow("Family32 config in last page")
        << int(Family32) << 0u << 0u << 0xFFF0u << 0x10000u << false << true << false << true;
    // Zero-length EEPROM and configuration give no EEPROM and neither configuration flag, while
    // the erase flag stays set.
    QTest::newRow("no config") << int(Family24) << 0u << 0u << 0u << 0u << false << false << false
                               << true;
    // The two Family14 rows differ only in bit 0 of commandMask, 0x2001 against 0x2000, and only
    // the row with that bit set expects an erase command.
    QTest::newRow("Family14 with erase command")
        << int(Family14) << 0x2001u << 0x2100u << 0x2007u << 0x2008u << true << false << false
        << true;
    QTest::newRow("Family14 without erase command")
        << int(Family14) << 0x2000u << 0x2100u << 0x2007u << 0x2008u << true << false << false
        << false;
}

void TestDeviceProfile::capabilities()
{
    QFETCH(int, family);
    QFETCH(quint32, commandMask);
    QFETCH(quint32, endEeprom);
    QFETCH(quint32, startConfig);
    QFETCH(quint32, endConfig);
    DeviceProfile profile;
    profile.family = family;
    profile.commandMask = commandMask;
    profile.endFlash = 0x10000;
    // EEPROM is made 0x100 long below endEeprom, or empty when endEeprom is 0, so hasEeprom
    // follows the endEeprom column.
    profile.startEeprom = endEeprom ? endEeprom - 0x100 : 0;
    profile.endEeprom = endEeprom;
    profile.startConfig = startConfig;
    profile.endConfig = endConfig;
    QTEST(profile.hasEeprom(), "hasEeprom");
    QTEST(profile.configInFlash(), "inFlash");
    QTEST(profile.configSeparate(), "separate");
    QTEST(profile.hasEraseCommand(), "erase");
}

// reset() is expected to keep deviceId, family and commandMask and to clear the part name, every
// range end and the configuration words, while the geometry returns to the Family16 values checked
// below.
void TestDeviceProfile::resetKeepsIdentity()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    profile.deviceId = 0x613;
    profile.commandMask = 0x2001;
    profile.configWords.append(ConfigWord{});
    profile.reset();

    QCOMPARE(profile.deviceId, 0x613u);
    QCOMPARE(profile.family, int(Family16));
    QCOMPARE(profile.commandMask, 0x2001u);
    QVERIFY(profile.partName.isEmpty());
    QCOMPARE(profile.bytesPerWordFlash, 2u);
    QCOMPARE(profile.bytesPerAddress, 1u);
    QCOMPARE(profile.eraseBlockSize, 1024u);
    QCOMPARE(profile.writeBlockSize, 64u);
    QCOMPARE(profile.blankValue, 0xFFFFFFFFu);
    QCOMPARE(profile.endFlash, 0u);
    QCOMPARE(profile.endEeprom, 0u);
    QCOMPARE(profile.endConfig, 0u);
    QCOMPARE(profile.endGpr, 0u);
    QVERIFY(profile.configWords.isEmpty());
}

// Rows search the four words listed below for value under mask within limit, with the offset
// expected or -1 when nothing is found.
void TestDeviceProfile::findWord_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<quint32>("limit");
    QTest::addColumn<qint64>("offset");

    // Words: 0x1111 0xF012 0x2ABC 0x3333
    QTest::newRow("Family16 second word at offset 2")
        << int(Family16) << 0xF000u << 0xFF00u << 4u << qint64(2);
    // Family14 reports word 3 as offset 3, since its offsets count words.
    QTest::newRow("Family14 fourth word at offset 3")
        << int(Family14) << 0x3333u << 0x3FFFu << 4u << qint64(3);
    // A limit of 3 ends the search before word 3, so the same value is not found.
    QTest::newRow("limit stops the search") << int(Family14) << 0x3333u << 0x3FFFu << 3u
                                            << qint64(-1);
    // With four-byte words a limit of 4 reaches only word 0, 0x1111, which does not match.
    QTest::newRow("Family32 sees one word below 4")
        << int(Family32) << 0xF000u << 0xFF00u << 4u << qint64(-1);
    // 0x2ABC & 0x3800 = 0x2800, so word 2 matches on bits 11 to 13 alone.
    QTest::newRow("Family14 jump by bits 11-13")
        << int(Family14) << 0x2800u << 0x3800u << 4u << qint64(2);
    QTest::newRow("no match") << int(Family16) << 0x4444u << 0xFFFFu << 8u << qint64(-1);
}

void TestDeviceProfile::findWord()
{
    QFETCH(int, family);
    QFETCH(quint32, value);
    QFETCH(quint32, mask);
    QFETCH(quint32, limit);
    const quint32 words[] = {0x1111, 0xF012, 0x2ABC, 0x3333};
    DeviceProfile profile;
    profile.family = family;
    QTEST(profile.findWord(words, value, mask, limit), "offset");
}

// configWord returns the word stored for an address, and for an address with none it returns a
// placeholder that carries that address, rowId 0, all-ones default and implemented bits, and no
// fields.
void TestDeviceProfile::configWordFallsBackToUnknown()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    // The board's CONFIG1H alone, so that 0x300009 has no word.
    profile.configWords = {profile.configWord(0x300001)};
    QCOMPARE(profile.configWord(0x300001).name, QStringLiteral("CONFIG1H"));
    QCOMPARE(profile.configWord(0x300001).defaultValue, 0x07u);

    const ConfigWord unknown = profile.configWord(0x300009);
    QCOMPARE(unknown.name, QStringLiteral("(unknown)"));
    QCOMPARE(unknown.address, 0x300009u);
    QCOMPARE(unknown.rowId, 0u);
    QCOMPARE(unknown.defaultValue, 0xFFFFFFFFu);
    QCOMPARE(unknown.implementedBits, 0xFFFFFFFFu);
    QVERIFY(unknown.fields.isEmpty());
}

// The start goto at words 0 and 1 is moved to the two words just below the bootloader at byte
// 0x7C00, and address 0 is rewritten to jump into the bootloader.
void TestDeviceProfile::remapFamily16()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    profile.startBootloader = 0x7C00;
    profile.endBootloader = profile.endFlash;
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(0, 0xEF12);
    image.setProgramWord(1, 0xF000);

    QVERIFY(profile.hasValidResetVector(image.program()));
    QVERIFY(!profile.resetVectorJumpsToBootloader(image.program()));
    QVERIFY(profile.remapResetVector(image));

    // 0x7C00 / 2 - 2 = 0x3DFE, the first of the two moved words.
    QCOMPARE(image.programWord(0x3DFE), 0xEF12u);
    QCOMPARE(image.programWord(0x3DFF), 0xF000u);
    // The new goto targets 0x7C02 / 2 = 0x3E01, laid out like the worked goto further down: low
    // byte 0x01 in the first word and 0x03E in the second.
    QCOMPARE(image.programWord(0), 0xEF01u);
    QCOMPARE(image.programWord(1), 0xF03Eu);
    QVERIFY(profile.resetVectorJumpsToBootloader(image.program()));
}

// Family14 moves five words: the four start words go to 0x1EFC to 0x1EFF, and one extra word goes
// below them at 0x1EFB.
void TestDeviceProfile::remapFamily14()
{
    DeviceProfile profile = TestProfiles::forFamily(Family14);
    profile.startBootloader = 0x1F00;
    profile.endBootloader = profile.endFlash;
    MemoryImage image(&profile);
    image.blank();
    const quint32 start[] = {0x2ABC, 0x0111, 0x0222, 0x0333};
    for (quint32 i = 0; i < 4; ++i)
        image.setProgramWord(i, start[i]);

    QVERIFY(profile.hasValidResetVector(image.program()));
    QVERIFY(profile.remapResetVector(image));

    QCOMPARE(image.programWord(0x1EFB), 0x018Au);
    for (quint32 i = 0; i < 4; ++i)
        QCOMPARE(image.programWord(0x1EFC + i), start[i]);
    // Words 0 to 2 are rewritten, and word 3, 0x0333, stays as it was.
    QCOMPARE(image.programWord(0), 0x301Fu);
    QCOMPARE(image.programWord(1), 0x008Au);
    QCOMPARE(image.programWord(2), 0x2F03u);
    QCOMPARE(image.programWord(3), 0x0333u);
    QVERIFY(profile.resetVectorJumpsToBootloader(image.program()));
}

// Family24 keeps the start goto in the two words below byte address 0x1A400, at index (0x1A400 -
// 4) / 2 = 0xD1FE.
void TestDeviceProfile::remapFamily24RoundTrips()
{
    DeviceProfile profile = TestProfiles::forFamily(Family24);
    profile.startBootloader = 0x1A400;
    profile.endBootloader = profile.endFlash;
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(0, 0x040200);
    image.setProgramWord(1, 0x000000);

    QVERIFY(profile.hasValidResetVector(image.program()));
    QVERIFY(profile.remapResetVector(image));

    // 0x1A400 splits into a low part 0xA400, carried in word 0, and an upper part 0x01, which word
    // 1 holds.
    QCOMPARE(image.programWord(0), 0x04A400u);
    QCOMPARE(image.programWord(1), 0x01u);
    QCOMPARE(image.programWord((0x1A400 - 4) / 2), 0x040200u);
    QCOMPARE(image.programWord((0x1A400 - 4) / 2 + 1), 0x000000u);
    QVERIFY(profile.resetVectorJumpsToBootloader(image.program()));
}

namespace {
// Compares every one of the ProgramWords program entries of both images, so any change to a
// program word fails the comparison.
bool sameProgram(const MemoryImage &a, const MemoryImage &b)
{
    return std::equal(a.program(), a.program() + MemoryImage::ProgramWords, b.program());
}
} // namespace

// Rows give where the moved words would start, how many there are and whether the family rewrites
// address 0 at all.
void TestDeviceProfile::remapWithoutValidVector_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("bootloader");
    QTest::addColumn<quint32>("movedIndex");
    QTest::addColumn<int>("movedCount");
    QTest::addColumn<bool>("remaps");

    // 0xFC00 / 2 - 2 = 0x7DFE for two Family16 words, 0x1F00 - 5 = 0x1EFB for five Family14 words
    // and 0xD200 - 2 = 0xD1FE for Family24.
    QTest::newRow("Family16") << int(Family16) << 0xFC00u << 0x7DFEu << 2 << true;
    QTest::newRow("Family14") << int(Family14) << 0x1F00u << 0x1EFBu << 5 << true;
    QTest::newRow("Family24") << int(Family24) << 0x1A400u << 0xD1FEu << 2 << true;
    // Its start-up differs: a jump at address 0 would break the firmware.
    QTest::newRow("Family32 untouched") << int(Family32) << 0x1000u << 0x3FFu << 2 << false;
}

// The moved words stay blank (there is no start to move), address 0 enters the bootloader.
void TestDeviceProfile::remapWithoutValidVector()
{
    // Word 0 holds 0, which is no jump, so the remap must still succeed, clear the problem text
    // and leave the moved words at the blank value.
    QFETCH(int, family);
    QFETCH(quint32, bootloader);
    QFETCH(quint32, movedIndex);
    QFETCH(int, movedCount);
    QFETCH(bool, remaps);
    DeviceProfile profile = TestProfiles::forFamily(family);
    profile.startBootloader = bootloader;
    profile.endBootloader = profile.endFlash;
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(0, 0x0000); // no jump
    image.setProgramWord(1, 0x1234);
    const MemoryImage before = image;

    QVERIFY(!profile.hasValidResetVector(image.program()));
    QCOMPARE(profile.remapsResetVector(), remaps);
    // The text starts non-empty so that the check below proves a successful remap clears it.
    QString problem = QStringLiteral("stale");
    QVERIFY(profile.remapResetVector(image, &problem));
    QVERIFY(problem.isEmpty());
    for (int i = 0; i < movedCount; ++i)
        QCOMPARE(image.programWord(movedIndex + i), profile.blankValue);
    if (remaps)
        QVERIFY(profile.resetVectorJumpsToBootloader(image.program()));
    else
        QVERIFY(sameProgram(image, before));
}

// Rows put code in a word the remap would have to overwrite, or place the bootloader so low that
// the moved words overlap the start itself, and give a fragment the problem text must contain.
void TestDeviceProfile::remapRefusesWordsItCannotTake_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("bootloader");
    QTest::addColumn<qint64>("usedIndex"); // a word that holds code; -1: none
    QTest::addColumn<QString>("mentions");

    // Application code right below the bootloader, in the first or the last moved word.
    QTest::newRow("Family16 first moved word") << int(Family16) << 0xFC00u << qint64(0x7DFE)
                                               << "[FBFC - FC00)";
    QTest::newRow("Family16 last moved word") << int(Family16) << 0xFC00u << qint64(0x7DFF)
                                              << "[FBFC - FC00)";
    // Family14 gives the range in word addresses, the five words 0x1EFB to 0x1EFF.
    QTest::newRow("Family14 first of five") << int(Family14) << 0x1F00u << qint64(0x1EFB)
                                            << "[1EFB - 1F00)";
    QTest::newRow("Family14 last of five") << int(Family14) << 0x1F00u << qint64(0x1EFF)
                                           << "[1EFB - 1F00)";
    QTest::newRow("Family24") << int(Family24) << 0x1A400u << qint64(0xD1FF) << "[1A3FC - 1A400)";
    // The moved words would overlap the jump at address 0 itself.
    QTest::newRow("Family16 bootloader at 4") << int(Family16) << 0x0004u << qint64(-1) << "too low";
    QTest::newRow("Family14 bootloader at 7") << int(Family14) << 0x0007u << qint64(-1) << "too low";
}

void TestDeviceProfile::remapRefusesWordsItCannotTake()
{
    QFETCH(int, family);
    QFETCH(quint32, bootloader);
    QFETCH(qint64, usedIndex);
    QFETCH(QString, mentions);
    DeviceProfile profile = TestProfiles::forFamily(family);
    profile.startBootloader = bootloader;
    profile.endBootloader = profile.endFlash;
    MemoryImage image(&profile);
    image.blank();
    // 0x2ABC stands in as a start on the non-Family24 rows; the refusal is expected whether or not
    // it forms a valid vector.
    image.setProgramWord(0, family == Family24 ? 0x040200 : 0x2ABC); // some start, valid or not
    if (usedIndex >= 0)
        image.setProgramWord(quint32(usedIndex), 0x0012);
    const MemoryImage before = image;

    QString problem;
    QVERIFY(!profile.remapResetVector(image, &problem));
    QVERIFY2(problem.contains(mentions), qPrintable(problem));
    QVERIFY(sameProgram(image, before));
}

// Rows give bootloader ranges the remap cannot rely on, and the problem text must name the reason
// and say the image was not changed.
void TestDeviceProfile::remapRefusesWordsNoPlanWrites_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("bootloaderStart");
    QTest::addColumn<quint32>("bootloaderEnd");
    QTest::addColumn<QString>("mentions");

    // Off the erase-block grid: the words just below the bootloader share its erase block,
    // which no write or verify touches.
    QTest::newRow("Family16 off the grid") << int(Family16) << 0xFE00u << 0x10000u
                                           << "[FDFC - FE00), inside the bootloader's erase "
                                              "blocks [FC00 - 10000)";
    QTest::newRow("Family24 off the grid") << int(Family24) << 0x1A200u << 0x2AC00u
                                           << "[1A1FC - 1A200), inside the bootloader's erase "
                                              "blocks [1A000 - 2AC00)";
    // A region that cannot be protected at all.
    QTest::newRow("empty region") << int(Family16) << 0xFC00u << 0xFC00u << "empty or wrapping";
    // An end of 0x10400 reaches past the 0x10000 bytes of flash.
    QTest::newRow("past program memory") << int(Family16) << 0xFC00u << 0x10400u
                                         << "outside program memory";
}

void TestDeviceProfile::remapRefusesWordsNoPlanWrites()
{
    QFETCH(int, family);
    QFETCH(quint32, bootloaderStart);
    QFETCH(quint32, bootloaderEnd);
    QFETCH(QString, mentions);
    DeviceProfile profile = TestProfiles::forFamily(family);
    profile.startBootloader = bootloaderStart;
    profile.endBootloader = bootloaderEnd;
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(0, family == Family24 ? 0x040200 : 0xEF12);
    image.setProgramWord(1, 0xF000);
    const MemoryImage before = image;

    QString problem;
    QVERIFY(!profile.remapResetVector(image, &problem));
    QVERIFY2(problem.contains(mentions), qPrintable(problem));
    QVERIFY2(problem.contains(QLatin1String("not changed")), qPrintable(problem));
    QVERIFY(sameProgram(image, before));
}

// Rows give cases where remapResetVector reports success and changes nothing: a start already
// jumping into the bootloader, a bootloader start of 0 and a Family32 profile.
void TestDeviceProfile::remapLeavesAVectorIntoTheBootloaderAlone_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("bootloader");

    QTest::newRow("already entering") << int(Family16) << 0xFC00u;
    QTest::newRow("no bootloader address") << int(Family16) << 0u;
    QTest::newRow("Family32") << int(Family32) << 0x1000u;
}

void TestDeviceProfile::remapLeavesAVectorIntoTheBootloaderAlone()
{
    QFETCH(int, family);
    QFETCH(quint32, bootloader);
    DeviceProfile profile = TestProfiles::forFamily(family);
    profile.startBootloader = bootloader;
    profile.endBootloader = profile.endFlash;
    MemoryImage image(&profile);
    image.blank();
    // goto (0xFC02 / 2) = 0x7E01
    image.setProgramWord(0, 0xEF01);
    image.setProgramWord(1, 0xF07E);
    // A non-blank word where the move would go shows that no move was tried, since sameProgram
    // would fail after one.
    image.setProgramWord(0x7DFE, 0xAAAA);
    const MemoryImage before = image;

    QVERIFY(profile.remapResetVector(image));
    QVERIFY(sameProgram(image, before));
}

// Rows give the first two program words and whether they form a start that can be moved.
void TestDeviceProfile::resetVectorChecks_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("w0");
    QTest::addColumn<quint32>("w1");
    QTest::addColumn<bool>("valid");

    QTest::newRow("Family16 goto") << int(Family16) << 0xEF12u << 0xF000u << true;
    QTest::newRow("Family16 second word wrong") << int(Family16) << 0xEF12u << 0xE000u << false;
    // Family32 fails even with the words that pass for Family16.
    QTest::newRow("Family32 never valid") << int(Family32) << 0xEF12u << 0xF000u << false;
    // Row values show the Family24 rule: an even target in word 0 and a second word of 1 are
    // accepted, while an odd target or 0x80 in word 1 makes the vector invalid.
    QTest::newRow("Family24 goto") << int(Family24) << 0x040200u << 0x000001u << true;
    QTest::newRow("Family24 odd target") << int(Family24) << 0x040201u << 0x000001u << false;
    QTest::newRow("Family24 upper bits too wide") << int(Family24) << 0x040200u << 0x000080u
                                                  << false;
    QTest::newRow("Family14 no jump") << int(Family14) << 0x0000u << 0x0000u << false;
}

void TestDeviceProfile::resetVectorChecks()
{
    QFETCH(int, family);
    QFETCH(quint32, w0);
    QFETCH(quint32, w1);
    DeviceProfile profile = TestProfiles::forFamily(family);
    // Two zero words pad the array to four entries after the two words under test.
    const quint32 words[] = {w0, w1, 0, 0};
    QTEST(profile.hasValidResetVector(words), "valid");
}

// Defaults of the configuration words are packed into the configuration slots by blank(), and the
// remaining program and EEPROM entries are set to the blank value.
void TestDeviceProfile::blankAppliesConfigDefaults()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    profile.configWords = {
        {1, QStringLiteral("A"), profile.startConfig, 0x25, 0xFF, {}},
        {2, QStringLiteral("B"), profile.startConfig + 1, 0x07, 0xFF, {}},
        {3, QStringLiteral("C"), profile.startConfig + 2, 0xFF, 0x0F, {}},
    };
    MemoryImage image(&profile);
    image.blank();

    // On the marker board two one-byte words share a 16-bit slot: A at startConfig gives the low
    // byte 0x25 and B at startConfig + 1 the high byte 0x07.
    QCOMPARE(image.configSlot(0) & 0xFFFF, 0x0725u);
    // C's default 0xFF masked by its implemented bits 0x0F leaves 0x0F.
    QCOMPARE(image.configSlot(1) & 0xFF, 0x0Fu); // default masked by implemented bits
    // Program words hold only 16 bits here, so the all-ones blank value reads back as 0xFFFF.
    QCOMPARE(image.programWord(0), 0xFFFFu);
    QCOMPARE(image.programWord(MemoryImage::ProgramWords - 1), 0xFFFFu);
    QCOMPARE(image.eepromByte(0), 0xFFu);
    QCOMPARE(image.eepromByte(MemoryImage::EepromBytes - 1), 0xFFu);

    // With no configuration words every slot keeps the all-ones value.
    profile.configWords.clear();
    image.blank();
    for (quint32 slot = 0; slot < MemoryImage::ConfigSlots; ++slot)
        QCOMPARE(image.configSlot(slot), 0xFFFFFFFFu);
}

// 32-bit slots hold one configuration word each, where the HEX import puts its bytes.
void TestDeviceProfile::family32ConfigDefaultsFillWholeSlots()
{
    // Each word's slot is its distance from 0xFFF0 divided by 4: 0xFFF8 lands in slot 2 and 0xFFFC
    // in slot 3, and each slot holds its default masked by the implemented bits, for example
    // 0x7FFFFFFF & 0x110FF00B = 0x110FF00B.
    DeviceProfile profile = TestProfiles::forFamily(Family32); // configuration [0xFFF0, 0x10000)
    profile.configWords = {
        {1, QStringLiteral("DEVCFG1"), 0xFFF8, 0xFFFFFFFF, 0x03F7FFFF, {}},
        {2, QStringLiteral("DEVCFG0"), 0xFFFC, 0x7FFFFFFF, 0x110FF00B, {}},
    };
    MemoryImage image(&profile);
    image.blank();
    QCOMPARE(image.configSlot(0), 0xFFFFFFFFu);
    QCOMPARE(image.configSlot(1), 0xFFFFFFFFu);
    QCOMPARE(image.configSlot(2), 0x03F7FFFFu);
    QCOMPARE(image.configSlot(3), 0x110FF00Bu);
    for (quint32 slot = 4; slot < MemoryImage::ConfigSlots; ++slot)
        QCOMPARE(image.configSlot(slot), 0xFFFFFFFFu);
}

// Rows set at most one program word and say whether the image then reports program data; EEPROM
// and configuration are changed in every row.
void TestDeviceProfile::hasProgramData_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("startFlash");
    QTest::addColumn<qint64>("word"); // the one word given data; -1: none
    QTest::addColumn<quint32>("value");
    QTest::addColumn<bool>("hasData");

    // The marker's board: flash [0, 0x10000), words 0 to 0x7FFF.
    QTest::newRow("blank") << int(Family16) << 0u << qint64(-1) << 0u << false;
    QTest::newRow("first word") << int(Family16) << 0u << qint64(0) << 0x1234u << true;
    // Even 0x0000 counts as data, since it differs from the blank value.
    QTest::newRow("last word") << int(Family16) << 0u << qint64(0x7FFF) << 0x0000u << true;
    // Index 0x8000 is byte 0x10000, just past flash, and index 0x7F is byte 0xFE, below a
    // startFlash of 0x100, so neither counts.
    QTest::newRow("past endFlash") << int(Family16) << 0u << qint64(0x8000) << 0x1234u << false;
    QTest::newRow("below startFlash") << int(Family16) << 0x100u << qint64(0x7F) << 0x1234u
                                      << false;
    // Bits a word cannot hold are no data.
    QTest::newRow("unimplemented bits only") << int(Family14) << 0u << qint64(5) << 0xFFFFu
                                             << false;
    QTest::newRow("Family14 word") << int(Family14) << 0u << qint64(5) << 0x3FFEu << true;
    QTest::newRow("Family24 word") << int(Family24) << 0u << qint64(0x155FF) << 0x00FFFFu << true;
    // 0x10000 / 4 - 1 = 0x3FFF is the last four-byte word of Family32 flash.
    QTest::newRow("Family32 last word") << int(Family32) << 0u << qint64(0x3FFF) << 0u << true;
}

void TestDeviceProfile::hasProgramData()
{
    QFETCH(int, family);
    QFETCH(quint32, startFlash);
    QFETCH(qint64, word);
    QFETCH(quint32, value);
    DeviceProfile profile = TestProfiles::forFamily(family);
    profile.startFlash = startFlash;
    MemoryImage image(&profile);
    image.blank();
    image.setEepromByte(0, 0x12); // EEPROM and configuration are no program data
    image.setConfigSlot(0, 0x1234);
    if (word >= 0)
        image.setProgramWord(quint32(word), value);
    QTEST(image.hasProgramData(), "hasData");
    // An image built without a profile reports no program data.
    QVERIFY(!MemoryImage().hasProgramData());
}

// A second blank() is expected to restore configuration defaults, reset a slot no word covers and
// reset EEPROM, removing whatever was written after the first.
void TestDeviceProfile::blankClearsEverythingOfAnEarlierImport()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    profile.configWords = {{1, QStringLiteral("A"), profile.startConfig, 0x25, 0xFF, {}}};
    MemoryImage image(&profile);
    image.blank();
    image.setConfigSlot(0, 0x1200);
    image.setConfigSlot(5, 0x3456); // a slot no configuration word covers
    image.setEepromByte(3, 0x12);

    image.blank();
    // Only the low byte has a default, 0x25; the other byte of the slot returns to 0xFF.
    QCOMPARE(image.configSlot(0) & 0xFFFF, 0xFF25u);
    QCOMPARE(image.configSlot(5) & 0xFFFF, 0xFFFFu);
    QCOMPARE(image.eepromByte(3), 0xFFu);
}

// A word past the last slot and a word below startConfig are each skipped and counted, and no slot
// changes.
void TestDeviceProfile::blankClipsConfigWordsPastTheImage()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    profile.configWords = {
        {1, QStringLiteral("FAR"), profile.startConfig + 2 * MemoryImage::ConfigSlots, 0, 0xFF, {}},
        {2, QStringLiteral("BELOW"), profile.startConfig - 1, 0, 0xFF, {}},
    };
    MemoryImage image(&profile);
    image.blank();
    QCOMPARE(image.clippedWrites(), 2u);
    for (quint32 slot = 0; slot < MemoryImage::ConfigSlots; ++slot)
        QCOMPARE(image.configSlot(slot), 0xFFFFFFFFu);
}

// Every write just past an array, and index 0xFFFFFFFF, is refused and counted, and reads past the
// end return the blank value.
void TestDeviceProfile::accessPastTheImageIsClippedAndCounted()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    image.blank();

    QVERIFY(!image.setProgramWord(MemoryImage::ProgramWords, 0));
    QVERIFY(!image.setEepromByte(MemoryImage::EepromBytes, 0));
    QVERIFY(!image.setConfigSlot(MemoryImage::ConfigSlots, 0));
    QVERIFY(!image.setProgramWord(0xFFFFFFFF, 0));
    QCOMPARE(image.clippedWrites(), 4u);
    QCOMPARE(image.programWord(MemoryImage::ProgramWords), profile.blankValue);
    QCOMPARE(image.eepromByte(MemoryImage::EepromBytes), 0xFFu);
    // The entries just inside each boundary are untouched.
    QCOMPARE(image.programWord(MemoryImage::ProgramWords - 1), profile.blankValue);
    QCOMPARE(image.eepromByte(MemoryImage::EepromBytes - 1), 0xFFu);
    QCOMPARE(image.configSlot(MemoryImage::ConfigSlots - 1), 0xFFFFFFFFu);
    QCOMPARE(image.eepromByte(0), 0xFFu);

    // blank() sets the clipped-write count back to 0.
    image.blank();
    QCOMPARE(image.clippedWrites(), 0u);
}

// A copy, whether constructed or assigned, keeps the same profile pointer but holds its own
// program data, so writing to the copy leaves the original unchanged.
void TestDeviceProfile::copiesAreIndependent()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(7, 0x1234);

    MemoryImage copy = image;
    QCOMPARE(copy.profile(), &profile);
    QCOMPARE(copy.programWord(7), 0x1234u);
    copy.setProgramWord(7, 0x5678);
    QCOMPARE(image.programWord(7), 0x1234u);

    MemoryImage assigned;
    assigned = copy;
    QCOMPARE(assigned.programWord(7), 0x5678u);
    QCOMPARE(assigned.profile(), &profile);
}

// copyProgramFrom takes every program word, blank ones included, and leaves the target's EEPROM
// and configuration as they were.
void TestDeviceProfile::copyProgramFromLeavesEepromAndConfig()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage source(&profile);
    source.blank();
    source.setProgramWord(MemoryImage::ProgramWords - 1, 0x0102);
    source.setEepromByte(0, 0x11);
    source.setConfigSlot(0, 0x2222);

    MemoryImage target(&profile); // starts with every entry 0
    target.copyProgramFrom(source);
    QCOMPARE(target.programWord(MemoryImage::ProgramWords - 1), 0x0102u);
    // Word 0 of the target was 0 and now holds the source's blank 0xFFFF.
    QCOMPARE(target.programWord(0), 0xFFFFu);
    QCOMPARE(target.eepromByte(0), 0u);
    QCOMPARE(target.configSlot(0), 0u);
}

// Builds a main() that runs the test class without starting a GUI application.
QTEST_GUILESS_MAIN(TestDeviceProfile)

#include "tst_deviceprofile.moc"
