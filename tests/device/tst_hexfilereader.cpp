/*
 * Checks that HexFileReader imports Intel HEX text into a MemoryImage laid out by a DeviceProfile.
 * Each test writes its text to a fresh temporary file through write or writeRaw, runs importFile,
 * and reads the result back through entry and sameImage. It also checks what the reader reports:
 * the result code, merged ranges, clipped and dropped byte counts, and the error text and line.
 * Records are built with the HexWriter helpers. Failing imports are expected to leave the image
 * exactly as it was before the call.
 */
#include "deviceprofile.h"
#include "hexdigits.h"
#include "hexfilereader.h"
#include "hexwriter.h"
#include "memoryimage.h"
#include "testprofiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>

using namespace DeviceFamily;
using HexWriter::data;
using HexWriter::EndOfFile;
using HexWriter::linearBase;
using HexWriter::record;
using HexWriter::segmentBase;

namespace {

// What an image holds at one place.
struct Probe
{
    // region picks which MemoryImage accessor entry calls; index counts in that region's own units
    // (words, bytes or slots); value is the expected content, compared after the test's mask.
    enum Region { Program, Eeprom, Config } region;
    quint32 index;
    quint32 value;
};

// Reads one probe back from the image. The final return is reached only when region holds a value
// outside the three enumerators, since every case returns.
quint32 entry(const MemoryImage &image, const Probe &probe)
{
    switch (probe.region) {
    case Probe::Program: return image.programWord(probe.index);
    case Probe::Eeprom: return image.eepromByte(probe.index);
    case Probe::Config: return image.configSlot(probe.index);
    }
    return 0;
}

// Compares the program, EEPROM and configuration regions in one pass. It treats ProgramWords +
// EepromBytes + ConfigSlots entries, starting at program(), as one block, so it relies on the
// three regions lying one after another.
bool sameImage(const MemoryImage &a, const MemoryImage &b)
{
    const int entries = MemoryImage::ProgramWords + MemoryImage::EepromBytes + MemoryImage::ConfigSlots;
    return std::equal(a.program(), a.program() + entries, b.program());
}

} // namespace

// Registers Probe with Qt's meta-type system so it can be a QTest data column, both alone and
// inside QList<Probe>.
Q_DECLARE_METATYPE(Probe)

class TestHexFileReader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void familyVectors_data();
    void familyVectors();
    void configBytesReplaceTheDefaults();
    void extendedAddressRecords();
    void filesWithoutDataForTheDevice_data();
    void filesWithoutDataForTheDevice();
    void addressesPastTheTopDoNotWrap();
    void dataPastTheImageIsClippedAndCounted_data();
    void dataPastTheImageIsClippedAndCounted();
    void rangesMergeContinuingRecords();
    void sameBytesInAnySplitOfRecords_data();
    void sameBytesInAnySplitOfRecords();
    void hexDigitDecodersAgree();
    void wholeProgramMemoryAcrossReadChunks_data();
    void wholeProgramMemoryAcrossReadChunks();
    void lineEndsAndSkippedLines_data();
    void lineEndsAndSkippedLines();
    void recordsOfEveryLengthAcrossLargeReads_data();
    void recordsOfEveryLengthAcrossLargeReads();
    void shortRecordEndingInALaterLine_data();
    void shortRecordEndingInALaterLine();
    void badRecordsFailNamingTheLine_data();
    void badRecordsFailNamingTheLine();
    void unclearFilesAreRefused_data();
    void unclearFilesAreRefused();
    void whatTheFileGivesIsTold();
    void unopenableFile();
    void hostileRecordsStayInsideTheImage_data();
    void hostileRecordsStayInsideTheImage();
    void fileMadeByAStandardTool();

private:
    QString write(const QByteArray &content);
    QString writeRaw(const QByteArray &content);

    // Replaced in init before each run, so files written by one test function never reach the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHexFileReader::init()
{
    // QtTest calls init before every run of a test function, each data row included, so each row
    // gets an empty directory.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A HEX file of content, closed with an end record when content has none: the reader refuses
// a file without one (see unclearFilesAreRefused).
QString TestHexFileReader::write(const QByteArray &content)
{
    // Content that already holds an end record is written unchanged, even when other records
    // follow it.
    if (content.contains(":00000001FF"))
        return writeRaw(content);
    // A newline is added only when the content lacks a final one, so the appended end record
    // starts its own line. Empty content becomes a file holding only the end record.
    const QByteArray lineEnd = content.isEmpty() || content.endsWith('\n') ? "" : "\n";
    return writeRaw(content + lineEnd + ":00000001FF\n");
}

QString TestHexFileReader::writeRaw(const QByteArray &content)
{
    // Always the same name, so each call replaces the file the previous call wrote. Truncate keeps
    // no tail of an earlier, longer file.
    const QString path = m_dir->filePath(QStringLiteral("firmware.hex"));
    QFile file(path);
    // Gives an empty path when the file cannot be created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The QFile destructor closes and flushes the file on return, before the reader opens the
    // path.
    file.write(content);
    return path;
}

void TestHexFileReader::familyVectors_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<Probe>>("probes");
    QTest::addColumn<bool>("hasConfig");

    // Family16 words take two file bytes, low byte first: 12 34 make word 0 = 0x3412. Word 2 lies
    // past the four bytes and stays blank at 0xFFFF.
    QTest::newRow("Family16 program words")
        << int(Family16) << QByteArray(":0400000012345678E8\n")
        << QList<Probe>{{Probe::Program, 0, 0x3412}, {Probe::Program, 1, 0x7856},
                        {Probe::Program, 2, 0xFFFF}}
        << false;
    // The first record is an extended linear address with upper half 0x00F0, so the data at 0x0000
    // lands at file address 0xF00000. The test's Family16 profile maps that address to EEPROM.
    QTest::newRow("Family16 EEPROM through a linear base")
        << int(Family16) << QByteArray(":0200000400F00A\n:02000000AABB99\n")
        << QList<Probe>{{Probe::Eeprom, 0, 0xAA}, {Probe::Eeprom, 1, 0xBB},
                        {Probe::Eeprom, 2, 0xFF}, {Probe::Program, 0, 0xFFFF}}
        << false;
    // Linear base 0x30 puts the bytes at 0x300002. Configuration slots here take two file bytes
    // each, so 1E 9F become slot 1 = 0x9F1E.
    QTest::newRow("Family16 configuration bytes")
        << int(Family16) << linearBase(0x30) + data(0x0002, QByteArray::fromHex("1E9F"))
        << QList<Probe>{{Probe::Config, 1, 0x9F1E}} << true;
    // Family24 takes four file bytes per word and drops the fourth byte. So 11 22 33 00 give
    // 0x332211, and 44 55 66 FF give 0x665544 even though the fourth byte is FF.
    QTest::newRow("Family24 fourth byte absorbed")
        << int(Family24) << data(0x0000, QByteArray::fromHex("11223300") + QByteArray::fromHex("445566FF"))
        << QList<Probe>{{Probe::Program, 0, 0x332211}, {Probe::Program, 1, 0x665544}} << false;
    // File address 0x400E is word address 0x2007. The bytes fill configuration slot 0 with 0x3F84,
    // while program word 0x2007 keeps its blank 0x3FFF.
    QTest::newRow("Family14 configuration word")
        << int(Family14) << data(0x400E, QByteArray::fromHex("843F"))
        << QList<Probe>{{Probe::Config, 0, 0x3F84}, {Probe::Program, 0x2007, 0x3FFF}} << true;
    // The file bytes BC EA make 0xEABC; only 14 bits are kept, so 0xEABC & 0x3FFF = 0x2ABC.
    QTest::newRow("Family14 program word keeps 14 bits")
        << int(Family14) << data(0x0002, QByteArray::fromHex("BCEA"))
        << QList<Probe>{{Probe::Program, 1, 0x2ABC}} << false;
    // EEPROM bytes sit one per word here: 0x4200 holds EEPROM 0 = 0x5A. The high byte at 0x4201 is
    // not used, and 0x4202 holds EEPROM 1 = 0xA5.
    QTest::newRow("Family14 EEPROM at word addresses")
        << int(Family14) << data(0x4200, QByteArray::fromHex("5A00A5"))
        << QList<Probe>{{Probe::Eeprom, 0, 0x5A}, {Probe::Eeprom, 1, 0xA5}} << false;
    // Configuration in the last page of program memory lands in both places.
    QTest::newRow("Family32 program and configuration")
        << int(Family32)
        << data(0x0000, QByteArray::fromHex("78563412"))
               + data(0xFFF4, QByteArray::fromHex("EFBEADDE"))
        << QList<Probe>{{Probe::Program, 0, 0x12345678},
                        {Probe::Program, 0x3FFD, 0xDEADBEEF},
                        {Probe::Config, 1, 0xDEADBEEF}}
        << true;
}

void TestHexFileReader::familyVectors()
{
    QFETCH(int, family);
    QFETCH(QByteArray, content);
    QFETCH(QList<Probe>, probes);
    // For Family16 the profile is narrowed so the EEPROM row's 0xF00000 falls in EEPROM. Its
    // configuration word list is emptied, so no default values stand in the configuration slots.
    DeviceProfile profile = TestProfiles::forFamily(family);
    if (family == Family16) {
        profile.endFlash = 0x8000;
        profile.endEeprom = 0xF00100;
        profile.configWords.clear();
    }
    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    // Configuration slots are compared on their low 16 bits for every family except Family32,
    // whose slots hold full 32-bit words. Program and EEPROM entries are compared whole.
    for (const Probe &probe : probes)
        QCOMPARE(entry(image, probe) & (probe.region == Probe::Config && family != Family32 ? 0xFFFF : ~0u),
                 probe.value);
    QTEST(reader.hasConfig(), "hasConfig");
    // No row reaches past the image, so nothing may be clipped.
    QCOMPARE(reader.clippedBytes(), 0u);
    QVERIFY(reader.errorText().isEmpty());
}

void TestHexFileReader::configBytesReplaceTheDefaults()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    // The board's CONFIG1H alone (at 0x300001, default 0x07): every other lane starts blank.
    profile.configWords = {profile.configWord(0x300001)};
    MemoryImage image(&profile);
    // 0x08 over the default 0x07, then the same lane of slot 1 twice: 0xF0 AND 0x3C.
    const QByteArray content = linearBase(0x0030) + data(0x0001, "\x08")
                               + data(0x0002, "\xF0") + data(0x0002, "\x3C") + EndOfFile;
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    // In slot 0 the high lane gets 0x08 over the default 0x07. The low lane has no default and
    // nothing given, so it stays 0xFF, which gives 0x08FF.
    QCOMPARE(image.configSlot(0) & 0xFFFF, 0x08FFu);
    // The two bytes for 0x300002 are combined: 0xF0 & 0x3C = 0x30 in the low lane, with a blank
    // high lane, which gives 0xFF30.
    QCOMPARE(image.configSlot(1) & 0xFFFF, 0xFF30u);

    // A file without configuration bytes keeps the defaults.
    QCOMPARE(reader.importFile(write(data(0, "\x01") + EndOfFile), image, profile),
             int(HexFileReader::Success));
    // With no configuration bytes in the file, slot 0 goes back to the profile default 0x07, not
    // to the value left by the previous import.
    QCOMPARE(image.configSlot(0) & 0xFFFF, 0x07FFu);
}

void TestHexFileReader::extendedAddressRecords()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    // The segment record after the linear one replaces the base: 0x0800 * 16 = 0x8000.
    const QByteArray content = linearBase(0x0001) + data(0x0000, "\x01\x02")
                               + segmentBase(0x0800) + data(0x0010, "\x03\x04")
                               + linearBase(0x0000) + data(0x0020, "\x05\x06") + EndOfFile;
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    // Linear base 1 plus 0x0000 is file address 0x10000, which lies outside this profile's flash.
    // The bytes are dropped and word 0 stays blank.
    QCOMPARE(image.programWord(0x0000), 0xFFFFu); // 0x10000 lies past flash
    // Segment base 0x8000 plus 0x10 is file address 0x8010, which is word 0x4008. The bytes 03 04
    // give 0x0403.
    QCOMPARE(image.programWord(0x4008), 0x0403u);
    // Linear base 0 plus 0x20 is word 0x10.
    QCOMPARE(image.programWord(0x0010), 0x0605u);
}

void TestHexFileReader::filesWithoutDataForTheDevice_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");

    const int noData = int(HexFileReader::NoData);
    // Bases 0x0020 and 0x0050 put the bytes at 0x200000 and 0x500000, outside every region of the
    // profile.
    QTest::newRow("user id and addresses no range covers")
        << linearBase(0x0020) + data(0x0000, "\x11\x22") + linearBase(0x0050)
               + data(0x0000, "\x33\x44") + EndOfFile
        << noData;
    // Lines without a ':' hold no record at all.
    QTest::newRow("a boot screen file")
        << QByteArray("0000000000000000\n0111111111111110\n0100000000000010\n").repeated(10)
        << noData;
    // Patterned bytes, with each ':' replaced by 0x3B, so no line of the binary can start a
    // record.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37 + 11) & 0xFF);
    binary.replace(':', "\x3B");
    QTest::newRow("a binary file") << binary << noData;
    QTest::newRow("an empty file") << QByteArray() << noData;
    QTest::newRow("an end record only") << EndOfFile << noData;
    // 0x1D000000 lies outside every range of this profile.
    QTest::newRow("another device's firmware")
        << HexWriter::file({{0x1D000000, QByteArray(256, '\x5A')}}) << noData;
    // 0x10000 is just past this profile's flash, as extendedAddressRecords also shows.
    QTest::newRow("code past program memory only")
        << HexWriter::file({{0x10000, QByteArray(64, '\x01')}}) << noData;
    // Data in a range, if not in program memory: the import holds it; refusing to write an
    // image without program data is the workflow's part.
    QTest::newRow("configuration bytes only")
        << HexWriter::file({{0x300000, QByteArray(2, '\x0F')}}) << int(HexFileReader::Success);
    QTest::newRow("EEPROM bytes only")
        << HexWriter::file({{0xF00000, QByteArray(2, '\x0F')}}) << int(HexFileReader::Success);
}

// The wrong file picked by mistake must not pass as firmware that happens to be blank.
void TestHexFileReader::filesWithoutDataForTheDevice()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    // The image is blanked and then marked, as if by an earlier import. The copy lets a NoData
    // result be checked for leaving every entry untouched.
    image.blank();
    image.setProgramWord(5, 0x1234); // an earlier import's
    image.setEepromByte(5, 0x12);
    const MemoryImage before = image;

    HexFileReader reader;
    const QString path = write(content);
    QCOMPARE(reader.importFile(path, image, profile), result);
    // Both Success rows give no program bytes, so after them the image must report no program
    // data, even though word 5 was set before the import.
    QVERIFY(!image.hasProgramData() || result == HexFileReader::NoData);
    if (result == HexFileReader::NoData) {
        // The message starts with the path in native separators, which is how a user recognises
        // the file.
        QCOMPARE(reader.errorText(),
                 QDir::toNativeSeparators(path) + QStringLiteral(" holds no data for this device"));
        QVERIFY(sameImage(image, before));
        // A refused file reports no ranges and no configuration, even when it held records the
        // profile ignores.
        QVERIFY(reader.ranges().isEmpty());
        QVERIFY(!reader.hasConfig());
    } else {
        QVERIFY(reader.errorText().isEmpty());
    }
}

void TestHexFileReader::addressesPastTheTopDoNotWrap()
{
    DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    // Bytes at 0xFFFFFFF8 .. 0x100000007: the upper half would wrap onto program word 0.
    const QByteArray content = data(0x0020, "\x01") + linearBase(0xFFFF)
                               + data(0xFFF8, QByteArray(16, '\0')) + EndOfFile;
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    // The eight words the wrapped upper half would hit all stay blank.
    for (quint32 i = 0; i < 8; ++i)
        QCOMPARE(image.programWord(i), 0xFFFFu);
    // The single byte at file address 0x20 goes to the low half of word 0x10; the high half stays
    // blank, which gives 0xFF01.
    QCOMPARE(image.programWord(0x10), 0xFF01u);
}

void TestHexFileReader::dataPastTheImageIsClippedAndCounted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<quint64>("clipped");
    QTest::addColumn<Probe>("lastInside");
    QTest::addColumn<bool>("hasConfig");

    // The profile is larger than the image in every region (see the test).
    QTest::newRow("program past 131072 words")
        << linearBase(0x0003) + data(0xFFFE, QByteArray::fromHex("AABBCCDD"))
        << quint64(2) << Probe{Probe::Program, MemoryImage::ProgramWords - 1, 0xBBAA} << false;
    // 0xF003FF is EEPROM index 1023, which takes 0x5A. The bytes 5B and 5C fall past the image and
    // are clipped.
    QTest::newRow("EEPROM past 1024 bytes")
        << linearBase(0x00F0) + data(0x03FF, QByteArray::fromHex("5A5B5C"))
        << quint64(2) << Probe{Probe::Eeprom, MemoryImage::EepromBytes - 1, 0x5A} << false;
    // 0x30001E is slot 0x1E / 2 = 15, the last slot, which takes 0x0201. The bytes 03 04 are
    // clipped.
    QTest::newRow("configuration past 16 slots")
        << linearBase(0x0030) + data(0x001E, QByteArray::fromHex("01020304"))
        << quint64(2) << Probe{Probe::Config, MemoryImage::ConfigSlots - 1, 0x0201} << true;
}

void TestHexFileReader::dataPastTheImageIsClippedAndCounted()
{
    QFETCH(QByteArray, content);
    QFETCH(Probe, lastInside);
    DeviceProfile profile = TestProfiles::markerBoard();
    // The profile's regions are widened past the image, so the extra bytes lie inside a region and
    // count as clipped rather than dropped. With no configuration words, the slots start blank.
    profile.configWords.clear();
    profile.endFlash = 0x80000;
    profile.endEeprom = 0xF00800;
    profile.endConfig = 0x300040;
    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    QTEST(reader.clippedBytes(), "clipped");
    QCOMPARE(entry(image, lastInside) & (lastInside.region == Probe::Config ? 0xFFFF : ~0u),
             lastInside.value);
    QTEST(reader.hasConfig(), "hasConfig");
    // What follows each region in the block is untouched.
    QCOMPARE(image.eepromByte(0), 0xFFu);
    QCOMPARE(image.configSlot(0), 0xFFFFFFFFu);
}

void TestHexFileReader::rangesMergeContinuingRecords()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    const QByteArray content = data(0x0000, QByteArray(16, 'a')) + data(0x0010, QByteArray(16, 'b'))
                               + data(0x0100, QByteArray(8, 'c')) + linearBase(0x00F0)
                               + data(0x0000, QByteArray(4, 'd')) + EndOfFile;
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    // Ranges are half-open file byte spans. The records at 0x00 and 0x10 meet end to start and
    // merge into [0, 0x20). The record at 0x100 stays separate, and the EEPROM bytes land at
    // 0xF00000.
    const MemoryRangeList expected{{0x0000, 0x0020}, {0x0100, 0x0108}, {0xF00000, 0xF00004}};
    QCOMPARE(reader.ranges(), expected);
}

void TestHexFileReader::sameBytesInAnySplitOfRecords_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<quint32>("startFlash");

    // Each row moves program memory to a different start so records meet its lower edge at
    // different offsets.
    QTest::newRow("Family16 word-aligned") << int(Family16) << 0x1000u;
    QTest::newRow("Family16 odd start") << int(Family16) << 0x1001u;
    QTest::newRow("Family32 word-aligned") << int(Family32) << 0x1D000000u;
    QTest::newRow("Family32 start off a word") << int(Family32) << 0x1D000002u;
    QTest::newRow("Family24 start off a file word") << int(Family24) << 0x2u;
}

// Where bytes land must not depend on how the file cuts them into records: records wholly in
// program memory take a faster path than the others.
void TestHexFileReader::sameBytesInAnySplitOfRecords()
{
    QFETCH(int, family);
    QFETCH(quint32, startFlash);
    DeviceProfile profile = TestProfiles::forFamily(family);
    // Program memory is moved to begin at startFlash while keeping its length.
    profile.endFlash += startFlash;
    profile.startFlash = startFlash;
    profile.startConfig = profile.endConfig = 0; // Family32's would lie below its flash now
    QByteArray bytes(96, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 29 + 7);
    // From just below program memory, so some records straddle its start.
    const quint32 fileStart = startFlash * profile.bytesPerAddress - 1;

    const auto import = [&](int recordSize) {
        MemoryImage image(&profile);
        HexFileReader reader;
        const int result = reader.importFile(
            write(HexWriter::file({{fileStart, bytes}}, recordSize)), image, profile);
        // A failed import returns a default-built image, which then fails the comparison against
        // the one-byte reference.
        return result == HexFileReader::Success ? image : MemoryImage();
    };
    // Records of one byte each give the reference image that every other split must match.
    const MemoryImage byteByByte = import(1);
    // The reference must hold data, or matching it would prove nothing.
    QVERIFY(!sameImage(byteByByte, MemoryImage::blankFor(&profile)));
    // 96 is the whole run in a single record.
    for (int recordSize : {2, 3, 4, 5, 8, 16, 96})
        QVERIFY2(sameImage(import(recordSize), byteByByte),
                 qPrintable(QStringLiteral("records of %1 bytes").arg(recordSize)));
}

// The vector decoding (where the compiler has it) and the plain one decode every record
// length alike, and fail alike on characters just outside the hex digit ranges.
void TestHexFileReader::hexDigitDecodersAgree()
{
    QRandomGenerator random(1555);
    const char digits[] = "0123456789abcdefABCDEF";
    const char nearMisses[] = {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80', '\xB0', '\xE1'};
    // Totals run up to 260 bytes, the longest record: 255 data bytes plus the count, two address
    // bytes, the type and the checksum.
    for (int total = 1; total <= 5 + 255; ++total) {
        // damaged = -1 leaves the text intact. Otherwise the damage steps through the 2 * total
        // character positions, in strides of 1 + total / 4.
        for (int damaged = -1; damaged < 2 * total; damaged += 1 + total / 4) {
            QByteArray text(2 * total, '0');
            for (char &c : text)
                c = digits[random.bounded(int(sizeof digits) - 1)];
            if (damaged >= 0)
                text[damaged] = nearMisses[random.bounded(int(sizeof nearMisses))];

            // 260 bytes fit the largest total.
            quint8 expected[260], plain[260];
            unsigned expectedSum = 0, plainSum = 0;
            const bool valid = HexDigits::decodeBytewise(text.constData(), total, expected,
                                                         &expectedSum);
            // None of the near misses is a hex digit, so the bytewise decoder is valid exactly
            // when no character was damaged.
            QCOMPARE(valid, damaged < 0);
            // The scalar decoder must agree on validity even for damaged text; its output is
            // compared only when the text is valid.
            QCOMPARE(HexDigits::decodeScalar(text.constData(), total, plain, &plainSum), valid);
            if (valid) {
                QCOMPARE(QByteArray(reinterpret_cast<char *>(plain), total),
                         QByteArray::fromHex(text));
                // Only the low byte of the sums is compared, the part a record checksum uses.
                QCOMPARE(plainSum & 0xFF, expectedSum & 0xFF);
            }
#ifdef TESSARY_HEX_VECTOR
            // The vector decoder is checked only from 8 bytes up.
            if (total < 8)
                continue;
            quint8 vector[260];
            unsigned vectorSum = 0;
            QCOMPARE(HexDigits::decodeVector(text.constData(), total, vector, &vectorSum), valid);
            if (valid) {
                QCOMPARE(QByteArray(reinterpret_cast<char *>(vector), total),
                         QByteArray::fromHex(text));
                QCOMPARE(vectorSum & 0xFF, expectedSum & 0xFF);
            }
#endif
        }
    }
#ifndef TESSARY_HEX_VECTOR
    // The skip comes after the loop, so the plain decoders are still checked before the test is
    // reported as skipped.
    QSKIP("this compiler has no vector extension: the plain decoding only");
#endif
}

void TestHexFileReader::wholeProgramMemoryAcrossReadChunks_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
}

// 64 KiB of program in records of 16 bytes and then 3 bytes: far more text than one read
// chunk, so records are cut at chunk ends in many places.
void TestHexFileReader::wholeProgramMemoryAcrossReadChunks()
{
    QFETCH(QByteArray, lineEnd);
    const DeviceProfile profile = TestProfiles::markerBoard();
    QByteArray program(0x10000, '\0');
    for (int i = 0; i < program.size(); ++i)
        program[i] = char((i * 7 + (i >> 8)) & 0xFF);
    QByteArray content;
    for (int at = 0; at < program.size();) {
        // The length switches on (at / 16) % 2. One 16-byte record sits at 0, 3-byte records run
        // from 16 to 34, and the next 16-byte record starts at 34. qMin shortens the last record
        // at the end.
        const int count = qMin((at / 16) % 2 ? 3 : 16, int(program.size()) - at);
        // Each record starts below 0x10000, so the 16-bit address needs no base record.
        content += data(quint16(at), program.mid(at, count));
        at += count;
    }
    content += EndOfFile;
    // Every line end becomes CR LF when that row asks for it, including the end record's.
    content.replace("\n", lineEnd);
    QVERIFY(content.size() > 3 * 64 * 1024);

    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    for (int i = 0; i < program.size(); i += 2) {
        // This profile's words are two file bytes, low byte first.
        const quint32 word = quint8(program[i]) | (quint8(program[i + 1]) << 8);
        if (image.programWord(i / 2) != word)
            QFAIL(qPrintable(QStringLiteral("word %1").arg(i / 2)));
    }
    // Every record continues the previous one, so the whole 64 KiB merges into one range.
    QCOMPARE(reader.ranges(), MemoryRangeList({{0, 0x10000}}));
}

void TestHexFileReader::lineEndsAndSkippedLines_data()
{
    QTest::addColumn<QByteArray>("content");

    // 12 34 at 0 give program word 0x3412; 56 lands at 0xF00001, which is EEPROM 1.
    const QByteArray lines = data(0x0000, "\x12\x34") + linearBase(0x00F0) + data(0x0001, "\x56");
    QTest::newRow("LF") << lines + EndOfFile;
    QByteArray crlf = lines + EndOfFile;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF") << crlf;
    // chopped(1) removes the end record's newline, so the file ends mid-line.
    QTest::newRow("no line end after the end record") << lines + EndOfFile.chopped(1);
    // Only the data and base records are lower-cased; the end record keeps its upper-case digits.
    QTest::newRow("lower-case digits") << lines.toLower() + EndOfFile;
    QTest::newRow("comments, blank lines and a megabyte line without ':' are skipped")
        << "; built by hand\n\n" + QByteArray(1 << 20, 'x') + "\n" + lines + "   \n" + EndOfFile;
    QTest::newRow("lines without a record after the end record")
        << lines + EndOfFile + "\n; comment\n\n";
}

void TestHexFileReader::lineEndsAndSkippedLines()
{
    QFETCH(QByteArray, content);
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    QCOMPARE(image.programWord(0), 0x3412u);
    QCOMPARE(image.eepromByte(1), 0x56u);
    // Only EEPROM address 1 was given, so byte 0 stays blank.
    QCOMPARE(image.eepromByte(0), 0xFFu);
}

void TestHexFileReader::recordsOfEveryLengthAcrossLargeReads_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
}

// Records are taken where their byte count says they end as long as the read text holds the
// line end, and through the search otherwise. 320 KiB of program in records of 1 to 255
// bytes: text for several reads of 256 KiB, so lines of many lengths are cut at read ends,
// between "\r" and "\n" as well.
void TestHexFileReader::recordsOfEveryLengthAcrossLargeReads()
{
    QFETCH(QByteArray, lineEnd);
    // Family24 takes four file bytes per word.
    const DeviceProfile profile = TestProfiles::forFamily(Family24);
    QByteArray program(0x50000, '\0');
    for (int i = 0; i < program.size(); ++i)
        program[i] = char((i * 13 + (i >> 9)) & 0xFF);
    QByteArray content;
    int count = 1;
    for (int at = 0; at < program.size();) {
        // Data records carry 16-bit addresses, so a linear base record opens each 64 KiB block.
        if (at % 0x10000 == 0)
            content += linearBase(quint16(at >> 16));
        // The count starts at 2 and cycles through 3 … 255, 1, 2, so every length from 1 to 255
        // occurs.
        count = count % 255 + 1;
        // Each record is capped at the end of the program and at the 64 KiB boundary, so no record
        // crosses a base change.
        const int take = std::min({count, int(program.size()) - at, 0x10000 - at % 0x10000});
        content += data(quint16(at), program.mid(at, take));
        at += take;
    }
    content += EndOfFile;
    content.replace("\n", lineEnd);
    // More than 512 KiB of text, so the file needs more than two reads of 256 KiB.
    QVERIFY(content.size() > 2 * 256 * 1024);

    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    for (int i = 0; i < program.size(); i += 4) {
        const quint32 word = qFromLittleEndian<quint32>(program.constData() + i);
        if (image.programWord(i / 4) != (word & profile.blankValue)) // the phantom byte stays 0
            QFAIL(qPrintable(QStringLiteral("word %1").arg(i / 4)));
    }
    // For Family24 the expected range ends at 0x28000, half of the 0x50000 file bytes.
    QCOMPARE(reader.ranges(), MemoryRangeList({{0, 0x50000 / 2}}));
}

void TestHexFileReader::shortRecordEndingInALaterLine_data()
{
    QTest::addColumn<QByteArray>("content");
    // A record of 16 bytes cut short; where its byte count puts the line end, the next line
    // ends.
    const QByteArray cut = ":1000000000112233445566778\n";
    QTest::newRow("a comment follows") << cut + "; sixteen chars.\n" + EndOfFile;
    QTest::newRow("hex digits follow") << cut + ":0000000" + QByteArray(8, '0') + "\n" + EndOfFile;
}

// The byte count's line end must not join lines: the cut record fails on its own line.
void TestHexFileReader::shortRecordEndingInALaterLine()
{
    QFETCH(QByteArray, content);
    // 11 is the colon plus the two count, four address, two type and two checksum characters. The
    // row's next line ends exactly where the cut record's count would put its end, at index 43.
    QCOMPARE(content.indexOf('\n', 27), 11 + 2 * 16);
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::MalformedRecord));
    QCOMPARE(reader.errorLine(), 1);
}

void TestHexFileReader::badRecordsFailNamingTheLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("line");

    const QByteArray good = data(0x0000, "\x12\x34") + data(0x0002, "\x56\x78");
    const int bad = int(HexFileReader::MalformedRecord);
    // The correct checksum of this record is E8, so E9 fails after two good lines.
    QTest::newRow("bad checksum") << good + ":0400000012345678E9\n" << int(HexFileReader::BadChecksum) << 3;
    QTest::newRow("truncated record") << good + ":02000000AA\n" + EndOfFile << bad << 3;
    // A count of FF asks for 255 data bytes on a line holding one.
    QTest::newRow("byte count far past the line") << ":FF000000AA\n" + good << bad << 1;
    QTest::newRow("non-hex digit in the data") << good + ":0400000012G45678E8\n" << bad << 3;
    QTest::newRow("non-hex digit in the count") << QByteArray(":G400000012345678E8\n") << bad << 1;
    QTest::newRow("text after the checksum") << QByteArray(":0400000012345678E8FF\n") << bad << 1;
    // An extended linear address needs two data bytes; this record gives one.
    QTest::newRow("linear address of one byte") << QByteArray(":01000004F00B\n") << bad << 1;
    QTest::newRow("colon alone") << good + ":\r\n" << bad << 3;
    QTest::newRow("megabyte record line") << good + ":00" + QByteArray(1 << 20, '0') + "\n"
                                          << bad << 3;
    // Characters just outside each hex digit range, at every position of a data byte group.
    for (const char c : {'/', ':', '@', 'G', '`', 'g', '\x10', '\x19', '\xB0', '\xE1'}) {
        for (int position = 0; position < 8; ++position) {
            QByteArray line = ":0400000012345678E8\n";
            line[9 + position] = c;
            QTest::addRow("character 0x%02X at data digit %d", quint8(c), position)
                << good + line << bad << 3;
        }
    }
    // The explicit length 20 keeps the embedded NULs, which would otherwise end the string.
    QTest::newRow("NUL bytes") << good + QByteArray(":04000000\0\0\0\0\0\0\0\0E8\n", 20) << bad << 3;
}

void TestHexFileReader::badRecordsFailNamingTheLine()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    // Marked entries that a failed import must leave as they are.
    image.blank();
    image.setProgramWord(0, 0x0BAD); // must survive the failed import
    image.setEepromByte(0, 0x42);
    const MemoryImage before = image;

    HexFileReader reader;
    const QString path = write(content);
    QTEST(reader.importFile(path, image, profile), "result");
    QCOMPARE(reader.errorLine(), line);
    // The error text names both the file and the line.
    QVERIFY2(reader.errorText().contains(QFileInfo(path).fileName()), qPrintable(reader.errorText()));
    QVERIFY2(reader.errorText().contains(QStringLiteral("line %1").arg(line)),
             qPrintable(reader.errorText()));
    QVERIFY(sameImage(image, before));
    QVERIFY(reader.ranges().isEmpty());
    QVERIFY(!reader.hasConfig());
}

// A file that does not say what the memory should hold is refused whole, naming the line,
// and the image is left as it was; the same data twice is no contradiction.
void TestHexFileReader::unclearFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error"); // the end of the reader's text after the file name

    const QByteArray program = data(0x0000, "\x12\x34\x56\x78");
    const QByteArray eeprom = linearBase(0x00F0) + data(0x0004, "\xAA");
    const int refused = int(HexFileReader::Ambiguous);
    QTest::newRow("cut at a record boundary")
        << program + eeprom << refused
        << QStringLiteral(", line 3: the file ends without an end record: it may have been cut short");
    QTest::newRow("a record after the end record")
        << program + EndOfFile + "\n" + data(0x0010, "\x01") << refused
        << QStringLiteral(", line 4: a record follows the end record on line 2");
    // A malformed record is reported as malformed even after the end record, not as a record after
    // the end.
    QTest::newRow("a damaged record after the end record")
        << program + EndOfFile + ":zz\n" << int(HexFileReader::MalformedRecord)
        << QStringLiteral(", line 3: the record holds a character that is no hex digit");
    // Both records give 0x56 at address 2, but 0x78 and 0x79 at address 3, so address 3 is named.
    QTest::newRow("program bytes given twice, differently")
        << program + data(0x0002, "\x56\x79") + EndOfFile << refused
        << QStringLiteral(", line 2: the record gives address 3 other data than line 1 does");
    QTest::newRow("an EEPROM byte given twice, differently")
        << program + eeprom + data(0x0004, "\xAB") + EndOfFile << refused
        << QStringLiteral(", line 4: the record gives address F00004 other data than line 3 does");
    // Repeating identical records is accepted.
    QTest::newRow("the same bytes twice") << program + program + eeprom + eeprom + EndOfFile
                                          << int(HexFileReader::Success) << QString();
}

void TestHexFileReader::unclearFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QString, error);
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(9, 0x1111); // an earlier import's
    const MemoryImage before = image;
    HexFileReader reader;
    // writeRaw, so no end record is added and the rows keep full control of the text.
    const QString path = writeRaw(content);
    QCOMPARE(reader.importFile(path, image, profile), result);
    if (result == HexFileReader::Success) {
        // Program word 1 is built from bytes 56 78, which gives 0x7856.
        QCOMPARE(image.programWord(1), 0x7856u);
        QCOMPARE(image.eepromByte(4), 0xAAu);
        return;
    }
    QCOMPARE(reader.errorText(), QDir::toNativeSeparators(path) + error);
    QVERIFY(sameImage(image, before));
}

// Beside the image the reader tells what the file gave: program data or none, which EEPROM
// bytes, and the data that lands nowhere.
void TestHexFileReader::whatTheFileGivesIsTold()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    HexFileReader reader;
    // Base 0x0020 puts these three bytes at 0x200000, outside every region, so they are dropped.
    const QByteArray outside = linearBase(0x0020) + data(0x0000, "\x11\x22\x33");
    QCOMPARE(reader.importFile(write(data(0x0000, "\x01\x02") + outside + linearBase(0x00F0)
                                     + data(0x0002, "\x05\x06")),
                               image, profile),
             int(HexFileReader::Success));
    QVERIFY(reader.hasProgramData());
    QVERIFY(reader.hasEepromData());
    // eepromGiven is indexed by EEPROM address: 0xF00002 and 0xF00003 were given, while index 1
    // was not.
    QCOMPARE(reader.eepromGiven().at(1), false);
    QCOMPARE(reader.eepromGiven().at(2), true);
    QCOMPARE(reader.eepromGiven().at(3), true);
    QCOMPARE(reader.droppedBytes(), quint64(3));
    // The dropped span is given in file addresses and ends exclusive.
    QCOMPARE(reader.droppedFileSpan(), MemoryRange({0x200000, 0x200003}));

    // The second import's report covers only its own file: the earlier program and dropped bytes
    // no longer count.
    QCOMPARE(reader.importFile(write(linearBase(0x00F0) + data(0x0000, "\x05")), image, profile),
             int(HexFileReader::Success));
    QVERIFY(!reader.hasProgramData());
    QCOMPARE(reader.droppedBytes(), quint64(0));
}

void TestHexFileReader::unopenableFile()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    image.setProgramWord(0, 0x0BAD);
    HexFileReader reader;
    QCOMPARE(reader.importFile(m_dir->filePath(QStringLiteral("missing.hex")), image, profile),
             int(HexFileReader::CannotOpen));
    // Both words keep what they held before: word 1 still reads 0 as the new image had it, so the
    // failed open changed nothing.
    QCOMPARE(image.programWord(0), 0x0BADu);
    QCOMPARE(image.programWord(1), 0u);
    QVERIFY(reader.errorText().contains(QStringLiteral("missing.hex")));
}

void TestHexFileReader::hostileRecordsStayInsideTheImage_data()
{
    QTest::addColumn<int>("family");
    // Family 0 is included as well, a value that is none of the named families.
    for (int family : {int(Family14), int(Family16), int(Family24), int(Family32), 0})
        QTest::addRow("family %d", family) << family;
}

// Well-formed records with random types, bases, addresses and lengths against a profile
// larger than the image everywhere; then the same file damaged character by character.
// Run under AddressSanitizer this shows that no record reaches past the image.
void TestHexFileReader::hostileRecordsStayInsideTheImage()
{
    QFETCH(int, family);
    DeviceProfile profile = TestProfiles::forFamily(family);
    // family is set from the row, so the row's value is used whatever forFamily returned.
    profile.family = family;
    // Every region is made larger than the image, so some random data lands in a region but past
    // the image.
    profile.startFlash = 0;
    profile.endFlash = 0x90000;
    profile.startEeprom = 0xF00000;
    profile.endEeprom = 0xF10000;
    profile.startConfig = 0x300000;
    profile.endConfig = 0x300100;
    profile.configWords.clear();

    QRandomGenerator random(quint32(family) * 7919u + 1);
    // Upper halves chosen to land in, beside and far above each region.
    const quint16 uppers[] = {0x0000, 0x0003, 0x0008, 0x0030, 0x0060, 0x00F0, 0x00F1,
                              0x1D00, 0xFFFF};
    // Each byte is a function of its file address, so records that overlap agree (the reader
    // refuses records that give one address different data).
    const auto byteAt = [](quint64 address) { return char((address * 2654435761u) >> 13); };
    quint64 base = 0;
    QByteArray content;
    for (int i = 0; i < 400; ++i) {
        // 1 in 10 records sets a linear base, 1 in 10 a segment base, 1 in 10 is another type, and
        // the rest are data.
        const quint32 pick = random.bounded(10);
        if (pick == 0) {
            const quint16 upper = uppers[random.bounded(int(std::size(uppers)))];
            content += linearBase(upper);
            base = quint64(upper) << 16;
        } else if (pick == 1) {
            const quint16 segment = quint16(random.bounded(0x10000));
            content += segmentBase(segment);
            base = quint64(segment) * 16;
        } else if (pick == 2) {
            const int otherTypes[] = {0x03, 0x05, 0x1F}; // start addresses, unknown
            content += record(otherTypes[random.bounded(3)], 0, QByteArray(4, '\x5A'));
        } else {
            const quint16 at = quint16(random.bounded(0x10000));
            // Lengths 0 to 255, so empty data records occur too.
            QByteArray bytes(int(random.bounded(256)), '\0');
            for (int b = 0; b < bytes.size(); ++b)
                bytes[b] = byteAt(base + at + quint64(b));
            content += data(at, bytes);
        }
    }

    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(write(content), image, profile), int(HexFileReader::Success));
    // With regions larger than the image, some data is expected to be clipped.
    QVERIFY(reader.clippedBytes() > 0);

    for (int damage = 0; damage < 60; ++damage) {
        QByteArray damaged = content;
        const int at = int(random.bounded(damaged.size()));
        // One random byte anywhere may hit a colon, a digit or a line end, so each listed result
        // can occur.
        damaged[at] = char(random.bounded(256));
        const int result = reader.importFile(write(damaged), image, profile);
        QVERIFY(result == HexFileReader::Success || result == HexFileReader::BadChecksum
                || result == HexFileReader::MalformedRecord || result == HexFileReader::NoData
                || result == HexFileReader::Ambiguous);
        // The error text is empty exactly when the import succeeds.
        QCOMPARE(result == HexFileReader::Success, reader.errorText().isEmpty());
    }
}

// hex-marker-board.hex was made once from the three binaries beside it with
//   srec_cat hex-program.bin -binary hex-eeprom.bin -binary -offset 0xF00000
//            hex-config.bin -binary -offset 0x300000 -o hex-marker-board.hex -intel -obs=16
// (one command line)
// The import must give back exactly the converter's bytes in each region.
void TestHexFileReader::fileMadeByAStandardTool()
{
    // A missing fixture yields an empty array, which then fails the size checks.
    const auto readFixture = [](const char *name) {
        QFile file(QStringLiteral(TESSARY_FIXTURES "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray program = readFixture("hex-program.bin");
    const QByteArray eeprom = readFixture("hex-eeprom.bin");
    const QByteArray config = readFixture("hex-config.bin");
    QCOMPARE(program.size(), 4096);
    QCOMPARE(eeprom.size(), 1024);
    QCOMPARE(config.size(), 14);

    const DeviceProfile profile = TestProfiles::markerBoard();
    MemoryImage image(&profile);
    HexFileReader reader;
    QCOMPARE(reader.importFile(QStringLiteral(TESSARY_FIXTURES "/hex-marker-board.hex"), image,
                               profile),
             int(HexFileReader::Success));

    for (int i = 0; i < program.size(); i += 2) {
        const quint32 word = quint8(program[i]) | (quint8(program[i + 1]) << 8);
        QCOMPARE(image.programWord(i / 2), word);
    }
    // The first word past the converter's program bytes stays blank.
    QCOMPARE(image.programWord(program.size() / 2), 0xFFFFu);
    for (int i = 0; i < eeprom.size(); ++i)
        QCOMPARE(image.eepromByte(i), quint32(quint8(eeprom[i])));
    // The 14 configuration bytes fill seven slots, two bytes each, low byte first.
    for (int i = 0; i < config.size(); i += 2) {
        const quint32 slot = quint8(config[i]) | (quint8(config[i + 1]) << 8);
        QCOMPARE(image.configSlot(i / 2) & 0xFFFF, slot);
    }
    QVERIFY(reader.hasConfig());
    // One range per region, each matching the size of its source binary.
    const MemoryRangeList expected{{0, 4096}, {0x300000, 0x30000E}, {0xF00000, 0xF00400}};
    QCOMPARE(reader.ranges(), expected);
}

QTEST_GUILESS_MAIN(TestHexFileReader)

#include "tst_hexfilereader.moc"
