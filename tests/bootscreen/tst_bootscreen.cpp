/*
 * Tests the boot screen text format and its reader. Entries are written one decimal line each and
 * read back, and the reader's per-line rules and its diagnosis of short, long, binary, oversized
 * and unopenable input are pinned down. The mapping between grid cells, display pixels and byte
 * bits is checked in both mountings. Reads start from entries filled with a preset value, so an
 * entry a read leaves alone stays visible, and each test function gets a fresh temporary directory
 * from init.
 */
#include "bootscreenformat.h"
#include "bootscreenreader.h"
#include "screenorientation.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace BootScreen;

namespace {

using Overrides = QList<QPair<int, int>>; // (entry, value) that differ from the preset
using Lines = QList<int>;

// Entries are filled with this before a read; where a test expects no change, the entry still
// holds it.
constexpr int Preset = 7;

Entries filled(int value)
{
    Entries entries;
    entries.fill(value);
    return entries;
}

QByteArray lines(const QByteArray &line, int count)
{
    return (line + '\n').repeated(count);
}

QByteArray numberedLines(int count)
{
    // Line k holds k % 256, so neighbouring entries differ and a shifted entry shows: entry 300
    // gets 44.
    QByteArray text;
    for (int k = 0; k < count; ++k)
        text += QByteArray::number(k % 256) + '\n';
    return text;
}

Reading readBytes(QByteArray content, const Entries &start = filled(Preset))
{
    // QBuffer needs a non-const byte array, so content is taken by value.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer, start);
}

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TESSARY_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A stream that never ends, as a device file or a pipe may: only a bounded read returns.
class EndlessStream : public QIODevice
{
public:
    // Counts every byte handed out, so a test can see exactly how far the reader read.
    qint64 delivered = 0;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Each read is filled with '1' to the full size asked for.
        std::memset(data, '1', size_t(maxSize));
        delivered += maxSize;
        return maxSize;
    }
    // Writing fails; the stream is only read from.
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

// The boot screen file: writing and reading its 512 entries, and what the reader tells
// its callers about the file.
class TestBootScreen : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

    QString write(const QString &name, const QByteArray &content) const
    {
        QFile file(dir->filePath(name));
        // A short or failed write aborts the run, since a test against half a file would prove
        // nothing.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }

private slots:
    void init();

    void roundTrip_data();
    void roundTrip();
    void committedFixtures_data();
    void committedFixtures();
    void bytesAreLowEightBits();
    void lineRules_data();
    void lineRules();
    void namesFirstFewBadLines();
    void diagnosis_data();
    void diagnosis();
    void oversizedIsRefusedUnread_data();
    void oversizedIsRefusedUnread();
    void endlessStreamIsRefused();
    void unopenableFileKeepsEntries();

    void screenPixels_data();
    void screenPixels();
    void screenMappingCoversEveryBitOnce();
};

void TestBootScreen::init()
{
    // init runs before each test function, so each one writes into a fresh directory; the previous
    // one goes when the pointer is replaced.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestBootScreen::roundTrip_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("text"); // empty: not pinned

    QTest::newRow("all off") << QList<int>(ByteCount, 0) << lines("0", 512);
    QTest::newRow("all on") << QList<int>(ByteCount, 255) << lines("255", 512);
    QList<int> onlyCell24_0(ByteCount, 0);
    // The screenPixels rows put cell (24, 0) at byte 0, bit 7, so the first line reads 128 and the
    // other 511 read 0.
    onlyCell24_0[bitOf(QPoint(24, 0)).byteIndex] = 1 << bitOf(QPoint(24, 0)).bit;
    QTest::newRow("only cell (24, 0)") << onlyCell24_0 << "128\n" + lines("0", 511);

    QList<int> random(ByteCount);
    // A fixed seed keeps this row the same on every run.
    QRandomGenerator generator(13);
    for (int &value : random)
        value = int(generator.bounded(256));
    QTest::newRow("random bytes") << random << QByteArray();
}

void TestBootScreen::roundTrip()
{
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, text);

    Entries entries;
    std::copy(values.begin(), values.end(), entries.begin());
    const QByteArray written = toText(entries, LineEnd::Lf);
    if (!text.isEmpty())
        QCOMPARE(written, text);

    // Both line ends the editor's builds write read back to the same entries.
    const QByteArray crlf = toText(entries, LineEnd::CrLf);
    // CR LF differs from LF only by a CR before each line end; with 512 terminated lines that is
    // 512 more bytes, as the last check states.
    QCOMPARE(crlf, QByteArray(written).replace('\n', "\r\n"));
    for (const QByteArray &content : {written, crlf}) {
        const Reading reading = readBytes(content);
        QCOMPARE(reading.entries, entries);
        QVERIFY(reading.diagnosis.isWellFormed());
        QCOMPARE(reading.diagnosis.size, qint64(content.size()));
    }
    QCOMPARE(crlf.size(), written.size() + ByteCount);
}

void TestBootScreen::committedFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("LF") << "screen-pattern.tbs";
    QTest::newRow("CR LF") << "screen-pattern-crlf.tbs";
}

void TestBootScreen::committedFixtures()
{
    QFETCH(QString, file);

    const Reading reading = readFile(QStringLiteral(TESSARY_FIXTURES "/") + file, filled(Preset));
    QVERIFY(reading.opened);
    QVERIFY(reading.diagnosis.isWellFormed());
    // Both fixtures must read to the same entries, match the binary reference byte for byte, and
    // be written back exactly, so the writer and reader agree with the committed files.
    QCOMPARE(toBytes(reading.entries), fixture("screen-pattern.bin"));
    QCOMPARE(toText(reading.entries, LineEnd::Lf), fixture("screen-pattern.tbs"));
    QCOMPARE(toText(reading.entries, LineEnd::CrLf), fixture("screen-pattern-crlf.tbs"));
}

void TestBootScreen::bytesAreLowEightBits()
{
    const Reading reading = readBytes("256\n999\n-1\n255\n", filled(0));
    // The input is 256, 999, -1, 255 and an untouched 0. 256 is 0x100 and keeps 0x00, 999 is 0x3E7
    // and keeps 0xE7, and -1 gives 0xFF.
    QCOMPARE(toBytes(reading.entries).left(5), QByteArray("\x00\xE7\xFF\xFF\x00", 5));
}

void TestBootScreen::lineRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Overrides>("changed");
    QTest::addColumn<Lines>("skipped");
    QTest::addColumn<Lines>("notPlainBytes");

    // Each line fills the entry at its own position, even when it is skipped: with 1000 then 5,
    // entry 0 keeps the preset and entry 1 becomes 5. Lines are numbered from 1, and a trailing CR
    // is dropped before the characters are counted.
    QTest::newRow("empty file") << QByteArray() << Overrides{} << Lines{} << Lines{};
    QTest::newRow("one to three digits") << QByteArray("0\n42\n255\n")
                                         << Overrides{{0, 0}, {1, 42}, {2, 255}} << Lines{} << Lines{};
    QTest::newRow("CR LF") << QByteArray("1\r\n12\r\n123\r\n")
                           << Overrides{{0, 1}, {1, 12}, {2, 123}} << Lines{} << Lines{};
    QTest::newRow("four characters skipped") << QByteArray("1000\n5\n") << Overrides{{1, 5}} << Lines{1} << Lines{};
    QTest::newRow("CR LF does not make four") << QByteArray("100\r\n5\n")
                                              << Overrides{{0, 100}, {1, 5}} << Lines{} << Lines{};
    QTest::newRow("empty lines skipped") << QByteArray("\n\r\n5\n") << Overrides{{2, 5}} << Lines{1, 2} << Lines{};
    // Lines that are no plain 0 to 255 number still use their entry and are listed. Letters, a CR
    // inside the line or a NUL give 0; out-of-range values and a leading + keep the number read.
    QTest::newRow("not a number gives 0") << QByteArray("12a\nab\n1\r2\n")
                                          << Overrides{{0, 0}, {1, 0}, {2, 0}} << Lines{} << Lines{1, 2, 3};
    QTest::newRow("NUL is no digit") << QByteArray("1\0\n", 3) << Overrides{{0, 0}} << Lines{} << Lines{1};
    QTest::newRow("out of range kept as read") << QByteArray("256\n999\n-1\n")
                                               << Overrides{{0, 256}, {1, 999}, {2, -1}} << Lines{} << Lines{1, 2, 3};
    QTest::newRow("sign is no plain byte") << QByteArray("+5\n") << Overrides{{0, 5}} << Lines{} << Lines{1};
    QTest::newRow("leading zero still a byte") << QByteArray("007\n") << Overrides{{0, 7}} << Lines{} << Lines{};
    // A last line without a line end is skipped, so 255 does not reach entry 1.
    QTest::newRow("last line without end") << QByteArray("5\n255") << Overrides{{0, 5}} << Lines{2} << Lines{};

    Overrides first511;
    for (int k = 0; k < 511; ++k)
        first511.append({k, k % 256});
    QTest::newRow("511 lines leave the last entry") << numberedLines(511) << first511 << Lines{} << Lines{};
    QTest::newRow("511 lines and one without end") << numberedLines(511) + "255" << first511 << Lines{512} << Lines{};

    // Lines past the 512th are not read, whatever they hold.
    Overrides all512 = first511;
    all512.append({511, 511 % 256});
    QTest::newRow("600 lines use the first 512") << numberedLines(512) + lines("bad line", 88)
                                                 << all512 << Lines{} << Lines{};
}

void TestBootScreen::lineRules()
{
    QFETCH(QByteArray, content);
    QFETCH(Overrides, changed);
    QFETCH(Lines, skipped);
    QFETCH(Lines, notPlainBytes);

    Entries expected = filled(Preset);
    for (const auto &[entry, value] : changed)
        expected[entry] = value;

    const Reading reading = readBytes(content);
    QVERIFY(reading.opened);
    QCOMPARE(reading.entries, expected);
    // linesRead counts the lines that set an entry, one per override in the row.
    QCOMPARE(reading.diagnosis.linesRead, int(changed.size()));
    QCOMPARE(reading.diagnosis.skipped.first, skipped);
    QCOMPARE(reading.diagnosis.skipped.count, int(skipped.size()));
    QCOMPARE(reading.diagnosis.notPlainBytes.first, notPlainBytes);
    QCOMPARE(reading.diagnosis.notPlainBytes.count, int(notPlainBytes.size()));

    // The streaming reader that takes files of any size applies the same rules.
    Entries streamed = filled(Preset);
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // readLines starts from the same preset, so the entries it leaves alone compare equal too.
    readLines(buffer, streamed);
    QCOMPARE(streamed, expected);
}

void TestBootScreen::namesFirstFewBadLines()
{
    QByteArray content = numberedLines(512);
    const QList<int> badLines{3, 40, 41, 100, 200, 300, 512};
    // Splitting 512 terminated lines gives 513 pieces, the last one empty, so joining restores the
    // final line end; bad line n is piece n - 1.
    QList<QByteArray> split = content.split('\n');
    for (int line : badLines)
        split[line - 1] = "1000";
    const Diagnosis diagnosis = readBytes(split.join('\n')).diagnosis;

    QCOMPARE(diagnosis.skipped.count, int(badLines.size()));
    // Only the first NamedAtMost bad line numbers are named, while the count covers all seven.
    QCOMPARE(diagnosis.skipped.first, badLines.first(LineList::NamedAtMost));
    QCOMPARE(diagnosis.linesRead, 512 - int(badLines.size()));
    // Skipped lines still let the file look like a boot screen, but it is not well formed.
    QVERIFY(diagnosis.looksLikeBootScreen());
    QVERIFY(!diagnosis.isWellFormed());
}

void TestBootScreen::diagnosis_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<bool>("shortOf512");
    QTest::addColumn<bool>("beyond512");

    QTest::newRow("512 lines") << lines("0", 512) << false << 512 << false << false;
    QTest::newRow("empty") << QByteArray() << false << 0 << true << false;
    QTest::newRow("one line") << lines("0", 1) << false << 1 << true << false;
    QTest::newRow("511 lines") << lines("0", 511) << false << 511 << true << false;
    // A final line without a line end still counts as a line, making 512, so the file is not
    // short.
    QTest::newRow("511 and a line without end") << lines("0", 511) + "0" << false << 512 << false << false;
    QTest::newRow("513 lines") << lines("0", 513) << false << 513 << false << true;
    QTest::newRow("only line ends") << QByteArray("\n").repeated(600) << false << 600 << false << true;

    QTest::newRow("one NUL") << lines("0", 300) + '\0' + lines("0", 212) << true << 512 << false << false;
    // Each 4-byte unit ends in a NUL after its line end, so the last NUL forms an unterminated
    // 513th line.
    QTest::newRow("UTF-16 text") << QByteArray("0\0\n\0", 4).repeated(512) << true << 513 << false << true;
    QTest::newRow("mostly control characters") << QByteArray("\x01\x02\x1b\x7f\n").repeated(10)
                                               << true << 10 << true << false;
    QTest::newRow("a stray escape in text") << "\x1b" + lines("0", 512) << false << 512 << false << false;
    QTest::newRow("tabs are text") << lines("\t", 512) << false << 512 << false << false;

    QByteArray random(4096, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : random)
        c = char(generator.bounded(256));
    // The expected count follows the line rule: one line per line end, plus one for an
    // unterminated tail.
    const int randomLines = int(random.count('\n')) + (random.endsWith('\n') ? 0 : 1);
    QTest::newRow("random bytes") << random << true << randomLines << true << false;
}

void TestBootScreen::diagnosis()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, binary);
    QFETCH(int, lineCount);
    QFETCH(bool, shortOf512);
    QFETCH(bool, beyond512);

    const Diagnosis diagnosis = readBytes(content).diagnosis;
    QCOMPARE(diagnosis.size, qint64(content.size()));
    QCOMPARE(diagnosis.isEmpty(), content.isEmpty());
    QCOMPARE(diagnosis.looksBinary, binary);
    QCOMPARE(diagnosis.lineCount, lineCount);
    QCOMPARE(diagnosis.isShort(), shortOf512);
    QCOMPARE(diagnosis.isLong(), beyond512);
    QVERIFY(!diagnosis.oversized);
    QCOMPARE(diagnosis.looksLikeBootScreen(), !binary && !content.isEmpty());
    // Every line up to the 512th is either read or skipped, never neither.
    QCOMPARE(diagnosis.linesRead + diagnosis.skipped.count, qMin(lineCount, ByteCount));
}

void TestBootScreen::oversizedIsRefusedUnread_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("oversized");

    QTest::newRow("64 KiB") << MaxFileSize << false;
    QTest::newRow("64 KiB and one byte") << MaxFileSize + 1 << true;
    QTest::newRow("10 MB") << qint64(10'000'000) << true;
}

void TestBootScreen::oversizedIsRefusedUnread()
{
    QFETCH(qint64, size);
    QFETCH(bool, oversized);

    // Valid lines first: an oversized file must not change an entry even where it could.
    QByteArray content = lines("1", ByteCount);
    // The 512 lines of 1 take 1024 bytes; the rest is empty lines past the 512th, which are not
    // read.
    content += QByteArray(size - content.size(), '\n');
    QFile file(write("big.tbs", content));
    QVERIFY(file.open(QIODevice::ReadOnly));

    const Reading reading = read(file, filled(Preset));
    QCOMPARE(reading.diagnosis.oversized, oversized);
    QCOMPARE(reading.diagnosis.size, size);
    QCOMPARE(reading.diagnosis.looksLikeBootScreen(), !oversized);
    QCOMPARE(reading.entries, filled(oversized ? Preset : 1));
    if (oversized) {
        // Position 0 shows the oversized file was refused on its size without a byte being read.
        QCOMPARE(file.pos(), qint64(0));
        QVERIFY(!reading.diagnosis.isShort());
        QVERIFY(!reading.diagnosis.isWellFormed());
    }
}

void TestBootScreen::endlessStreamIsRefused()
{
    EndlessStream stream;
    // Unbuffered sends each read straight to readData, so delivered counts only what the reader
    // asked for.
    QVERIFY(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));

    const Reading reading = read(stream, filled(Preset));
    QVERIFY(reading.diagnosis.oversized);
    QCOMPARE(reading.diagnosis.size, MaxFileSize + 1);
    // The reader takes one byte past MaxFileSize, enough to know the stream is over the limit, and
    // then stops.
    QCOMPARE(stream.delivered, MaxFileSize + 1);
    QCOMPARE(reading.entries, filled(Preset));
}

void TestBootScreen::unopenableFileKeepsEntries()
{
    // A missing file and a directory both fail to open as a file.
    for (const QString &name : {dir->filePath("no-such.tbs"), dir->path()}) {
        const Reading reading = readFile(name, filled(Preset));
        QVERIFY2(!reading.opened, qPrintable(name));
        QVERIFY(!reading.error.isEmpty());
        QCOMPARE(reading.entries, filled(Preset));
    }
}

void TestBootScreen::screenPixels_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QPoint>("upright");
    QTest::addColumn<QPoint>("flipped");
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("bit");

    // Byte 0, bit 0 is the display's top-left pixel; byte 511, bit 7 its bottom-right one.
    QTest::newRow("byte 0 bit 0") << QPoint(31, 0) << QPoint(0, 0) << QPoint(127, 31) << 0 << 0;
    QTest::newRow("byte 0 bit 7") << QPoint(24, 0) << QPoint(0, 7) << QPoint(127, 24) << 0 << 7;
    QTest::newRow("byte 127 bit 0") << QPoint(31, 127) << QPoint(127, 0) << QPoint(0, 31) << 127 << 0;
    // The rows fit these rules: upright pixel = (cell y, 31 - cell x), flipped pixel = (127 -
    // column, 31 - row), byte = (row / 8) * 128 + column and bit = row % 8. For example, cell (23,
    // 5) is pixel (5, 8), which is byte 128 + 5 = 133, bit 0.
    QTest::newRow("byte 133 bit 0") << QPoint(23, 5) << QPoint(5, 8) << QPoint(122, 23) << 133 << 0;
    QTest::newRow("byte 511 bit 7") << QPoint(0, 127) << QPoint(127, 31) << QPoint(0, 0) << 511 << 7;
}

void TestBootScreen::screenPixels()
{
    QFETCH(QPoint, cell);
    QFETCH(QPoint, upright);
    QFETCH(QPoint, flipped);
    QFETCH(int, byteIndex);
    QFETCH(int, bit);

    // Each mapping is checked both ways and in both mountings, so the forward and inverse
    // functions must agree.
    QCOMPARE(screenPixelOf(cell), upright);
    QCOMPARE(screenPixelOf(cell, Mounting::Flipped), flipped);
    QCOMPARE(cellOfScreenPixel(upright), cell);
    QCOMPARE(cellOfScreenPixel(flipped, Mounting::Flipped), cell);
    QCOMPARE(bitOfScreenPixel(upright), (BitPosition{byteIndex, bit}));
    QCOMPARE(bitOfScreenPixel(flipped, Mounting::Flipped), (BitPosition{byteIndex, bit}));
}

void TestBootScreen::screenMappingCoversEveryBitOnce()
{
    for (Mounting mounting : {Mounting::Upright, Mounting::Flipped}) {
        QSet<int> bits;
        for (int x = 0; x < CellColumns; ++x) {
            for (int y = 0; y < CellRows; ++y) {
                const QPoint pixel = screenPixelOf(QPoint(x, y), mounting);
                QVERIFY(isOnScreen(pixel));
                QCOMPARE(cellOfScreenPixel(pixel, mounting), QPoint(x, y));
                const BitPosition position = bitOfScreenPixel(pixel, mounting);
                QCOMPARE(position, bitOf(QPoint(x, y))); // the page layout and the grid agree
                // Each cell maps to a bit number byteIndex * 8 + bit; 4096 distinct numbers from
                // 4096 cells means every bit is reached exactly once.
                bits.insert(position.byteIndex * BitsPerByte + position.bit);
            }
        }
        QCOMPARE(bits.size(), ByteCount * BitsPerByte);
    }
    // The bounds start at 0 and stop before 128 and 32.
    QVERIFY(!isOnScreen(QPoint(128, 0)));
    QVERIFY(!isOnScreen(QPoint(0, 32)));
    QVERIFY(!isOnScreen(QPoint(-1, 0)));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestBootScreen)
#include "tst_bootscreen.moc"
