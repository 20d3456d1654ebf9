/*
 * Tests the firmware codec, which turns a HEX file into a scrambled firmware file and back. They
 * check that the pair table is a one-to-one mapping, that files, streams and in-memory text all
 * convert the same way, and that decoding refuses damaged, foreign or oversized input. decodeFile
 * and encodeFile return 0 when they succeed and -1 when they refuse; a refusal leaves no output
 * file behind. A failed decode must empty the caller's buffer and report the same problem text
 * whether it read a device or memory.
 */
#include "firmwarecodec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "testfiles.h"

#include <QTest>

// The firmware file codec: the scramble table, both conversions and the refusal of every kind
// of damaged file before an update could use it.
class FirmwareCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPairScramblesAndUnscramblesBack();
    void encodeThenDecodeGivesTheSameHexText();
    void endLineOnly();
    void damagedFirmwareFilesAreRefused_data();
    void damagedFirmwareFilesAreRefused();
    void hugeFileIsRefusedUnread();
    void encodeRefusesBrokenHex_data();
    void encodeRefusesBrokenHex();
};

namespace {


// Encodes through a read-only QBuffer. Any failure stops the whole run with qFatal, because the
// data rows built from this output would be meaningless without it.
QByteArray encoded(const QByteArray &hex)
{
    QBuffer in;
    in.setData(hex);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QString problem;
    if (!FirmwareCodec::encode(in, out, &problem))
        qFatal("cannot encode: %s", qPrintable(problem));
    return out;
}

} // namespace

void FirmwareCodecTest::everyPairScramblesAndUnscramblesBack()
{
    // Tries every byte value as two uppercase digits, for example 10 as "0A". Each must scramble
    // to a different two-digit uppercase pair and unscramble back.
    for (int v = 0; v < 256; ++v) {
        const QString pair = QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
        const QString s = FirmwareCodec::scramblePair(pair);
        QCOMPARE(s.size(), 2);
        QCOMPARE(s, s.toUpper());
        QVERIFY2(s != pair, qPrintable(pair)); // the table changes every pair
        QCOMPARE(FirmwareCodec::unscramblePair(s), pair);
        // Checking both directions shows the table is a permutation of the 256 pairs, not just a
        // mapping that can be undone from one side.
        QCOMPARE(FirmwareCodec::scramblePair(FirmwareCodec::unscramblePair(pair)), pair);
    }
    // A record type of a firmware file never reads as the end line once scrambled.
    for (const char *type : {"00", "02", "03", "04", "05"})
        QVERIFY(FirmwareCodec::scramblePair(QString::fromLatin1(type)) != QLatin1String("01"));
    QCOMPARE(FirmwareCodec::scramblePair(u"ab"), FirmwareCodec::scramblePair(u"AB"));
    // A pair of non-hex letters scrambles as "00" does, so scramblePair rejects nothing itself;
    // the "not hexadecimal" row shows decode refuses such digits.
    QCOMPARE(FirmwareCodec::scramblePair(u"zz"), FirmwareCodec::scramblePair(u"00"));
}

void FirmwareCodecTest::encodeThenDecodeGivesTheSameHexText()
{
    QTemporaryDir dir;
    const QByteArray hex = TestFiles::fixture("hex-marker-board.hex");
    const QString hexPath = dir.filePath(QStringLiteral("board.hex"));
    QVERIFY(TestFiles::write(hexPath, hex));
    const QString oldCurrent = QDir::currentPath();
    // encodeFile with only a source path writes TessaryFirmware_v0.tff into the current directory.
    // The old directory is restored before any QCOMPARE can return early.
    QVERIFY(QDir::setCurrent(dir.path()));
    const int encodedResult = FirmwareCodec().encodeFile(hexPath);
    QDir::setCurrent(oldCurrent);
    QCOMPARE(encodedResult, 0);

    const QString tff = dir.filePath(QStringLiteral("TessaryFirmware_v0.tff"));
    const QList<QByteArray> plainLines = hex.split('\n');
    const QList<QByteArray> scrambledLines = TestFiles::read(tff).split('\n');
    QCOMPARE(scrambledLines.size(), plainLines.size());
    // Stopping at i + 2 skips the last two split pieces: the end line, which stays plain as
    // checked below, and the empty piece after the final newline.
    for (qsizetype i = 0; i + 2 < plainLines.size(); ++i) {
        QCOMPARE(scrambledLines.at(i).size(), plainLines.at(i).size());
        QVERIFY(scrambledLines.at(i).startsWith(':'));
        QVERIFY(scrambledLines.at(i) != plainLines.at(i));
    }
    QCOMPARE(scrambledLines.at(scrambledLines.size() - 2), QByteArray(":00000001FF"));

    const QString out = dir.filePath(QStringLiteral("updateFile.tff"));
    QCOMPARE(FirmwareCodec().decodeFile(tff, out), 0);
    QCOMPARE(TestFiles::read(out), hex);
    // Text in memory converts as the files do.
    QByteArray text;
    QVERIFY(FirmwareCodec::decodeText(TestFiles::read(tff), text));
    QCOMPARE(text, hex);
    QVERIFY(FirmwareCodec::encodeText(hex, text));
    QCOMPARE(text, TestFiles::read(tff));

    // A firmware file with CR LF line ends decodes to the same text.
    QByteArray crlf = TestFiles::read(tff);
    // Every LF becomes CR LF, for example ":00000001FF\n" becomes ":00000001FF\r\n"; the decoded
    // output must still be plain LF text equal to the fixture.
    crlf.replace("\n", "\r\n");
    QVERIFY(TestFiles::write(tff, crlf));
    QCOMPARE(FirmwareCodec().decodeFile(tff, out), 0);
    QCOMPARE(TestFiles::read(out), hex);
}

void FirmwareCodecTest::endLineOnly()
{
    QTemporaryDir dir;
    const QString tff = dir.filePath(QStringLiteral("end.tff"));
    const QString out = dir.filePath(QStringLiteral("updateFile.tff"));
    // Empty lines after the end line are no content.
    QVERIFY(TestFiles::write(tff, ":00000001FF\n\n\r\n"));
    QCOMPARE(FirmwareCodec().decodeFile(tff, out), 0);
    QCOMPARE(TestFiles::read(out), QByteArray(":00000001FF\n"));
}

void FirmwareCodecTest::damagedFirmwareFilesAreRefused_data()
{
    const QByteArray good = encoded(TestFiles::fixture("hex-marker-board.hex"));
    // Index of the second line's colon; the offsets added to it below are counted from that colon.
    const qsizetype secondLine = good.indexOf('\n') + 1;
    auto changed = [&good](qsizetype at, char c) {
        QByteArray b = good;
        b[at] = c;
        return b;
    };
    // The same HEX scrambled with another table: the pairs keep their shape, the content not.
    QByteArray otherTable;
    for (const QByteArray &line : good.split('\n')) {
        if (line.isEmpty())
            continue;
        // The end line is copied unchanged and stops the loop, so otherTable ends exactly where
        // the good file does.
        if (line == ":00000001FF") {
            otherTable += line + '\n';
            break;
        }
        otherTable += ':';
        for (qsizetype i = 1; i + 1 < line.size(); i += 2) {
            // Each already scrambled pair is XORed with 0x5C, for example 3A becomes 66.
            // rightJustified keeps a result like 0x05 as "05", so every pair stays two uppercase
            // digits.
            const int v = line.mid(i, 2).toInt(nullptr, 16) ^ 0x5C;
            otherTable += QByteArray::number(v, 16).rightJustified(2, '0').toUpper();
        }
        otherTable += '\n';
    }

    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // Cuts at the start of the end line, so all the records are kept and only the end is missing.
    QTest::newRow("no end line") << good.left(good.lastIndexOf(":00000001FF"));
    QTest::newRow("cut inside a line") << good.left(good.size() / 2);
    // Positions 10 on are data pairs of the second line: one changed digit fails the checksum.
    QTest::newRow("tampered data pair") << changed(secondLine + 12, good.at(secondLine + 12) == '3' ? '4' : '3');
    QTest::newRow("other scramble table") << otherTable;
    // An end record scrambled like the records reads as a record, yet a HEX reader stops at it
    // and would drop every record after it.
    QByteArray scrambledEnd(":");
    for (const char *pair : {"00", "00", "00", "01", "FF"})
        scrambledEnd += FirmwareCodec::scramblePair(QString::fromLatin1(pair)).toLatin1();
    QTest::newRow("scrambled end record among the records")
        << QByteArray(good).insert(secondLine, scrambledEnd + '\n');
    // A record whose type pair was damaged into 01 would end the file where it stands.
    QTest::newRow("a record line whose type pair reads 01")
        << QByteArray(good).replace(secondLine + 7, 2, "01");
    QTest::newRow("anything after the end line") << good + "garbage\x01\x02\n";
    // A complete second copy follows the first end line.
    QTest::newRow("records after the end line") << good + good;
    QTest::newRow("not hexadecimal") << changed(secondLine + 12, 'G');
    // One inserted digit makes the line's digit count odd.
    QTest::newRow("odd length") << QByteArray(good).insert(secondLine + 12, '7');
    QTest::newRow("no colon") << changed(secondLine, '+');
    QTest::newRow("plain HEX, not scrambled") << TestFiles::fixture("hex-marker-board.hex");
    // The end line is appended so that the binary body is the only thing wrong.
    QTest::newRow("binary") << TestFiles::fixture("screen-pattern.bin") + QByteArray(":00000001FF\n");
    QTest::newRow("boot screen text") << TestFiles::fixture("screen-pattern.tbs");
}

void FirmwareCodecTest::damagedFirmwareFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString tff = dir.filePath(QStringLiteral("damaged.tff"));
    const QString out = dir.filePath(QStringLiteral("updateFile.tff"));
    QVERIFY(TestFiles::write(tff, content));
    // Refused through the file path: -1, and the working output path must not exist.
    QCOMPARE(FirmwareCodec().decodeFile(tff, out), -1);
    QVERIFY(!QFile::exists(out)); // no half-written working file

    QBuffer in;
    in.setData(content);
    in.open(QIODevice::ReadOnly);
    // Starting from "stale" proves that a failed decode empties the buffer rather than leaving
    // earlier content in it.
    QByteArray text("stale");
    QString problem;
    QVERIFY(!FirmwareCodec::decode(in, text, &problem));
    QVERIFY(text.isEmpty());
    // The problem text starts with "Line " for a fault within a line, or "The file" for a fault of
    // the whole file.
    QVERIFY(problem.startsWith(QLatin1String("Line ")) || problem.startsWith(QLatin1String("The file")));

    text = "stale";
    QString inMemory;
    QVERIFY(!FirmwareCodec::decodeText(content, text, &inMemory));
    QVERIFY(text.isEmpty());
    // The in-memory decode must give exactly the same reason as the stream decode.
    QCOMPARE(inMemory, problem);
}

void FirmwareCodecTest::hugeFileIsRefusedUnread()
{
    QTemporaryDir dir;
    const QString tff = dir.filePath(QStringLiteral("huge.tff"));
    const QString out = dir.filePath(QStringLiteral("updateFile.tff"));
    {
        QFile f(tff);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(encoded(TestFiles::fixture("hex-marker-board.hex"))) > 0);
        // The valid records at the front are followed by NUL bytes up to 10 MiB.
        QVERIFY(f.resize(10 * 1024 * 1024)); // the rest reads as NUL bytes
    }
    QCOMPARE(FirmwareCodec().decodeFile(tff, out), -1);
    QVERIFY(!QFile::exists(out));

    // A stream of unknown length is stopped just past the limit, not read to its end.
    QByteArray big = encoded(TestFiles::fixture("hex-marker-board.hex"));
    // The end line is removed, and the records are repeated MaxFileSize / size + 2 times, which is
    // always at least one copy more than the limit allows. For example, a limit of 1000 with
    // 300-byte records gives 5 copies, 1500 bytes. A single end line is then appended, so size is
    // the only fault.
    big.chop(QByteArray(":00000001FF\n").size());
    big = big.repeated(int(FirmwareCodec::MaxFileSize / big.size()) + 2) + ":00000001FF\n";
    QBuffer in;
    in.setData(big);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    QString problem;
    QVERIFY(!FirmwareCodec::decode(in, text, &problem));
    QVERIFY(problem.contains(QLatin1String("larger")));
    QString inMemory;
    QVERIFY(!FirmwareCodec::decodeText(big, text, &inMemory));
    QCOMPARE(inMemory, problem);
}

void FirmwareCodecTest::encodeRefusesBrokenHex_data()
{
    const QByteArray hex = TestFiles::fixture("hex-marker-board.hex");
    QByteArray badChecksum = hex;
    // Flips the last character before the first newline, the first record's checksum digit,
    // between A and B.
    badChecksum[hex.indexOf('\n') - 1] = badChecksum.at(hex.indexOf('\n') - 1) == 'A' ? 'B' : 'A';
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("bad checksum") << badChecksum;
    QTest::newRow("no end line") << hex.left(hex.lastIndexOf(":00000001FF"));
    // A leading blank line is refused by the encoder, although decode accepts blank lines after
    // the end line.
    QTest::newRow("blank line") << QByteArray("\n") + hex;
}

void FirmwareCodecTest::encodeRefusesBrokenHex()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString hexPath = dir.filePath(QStringLiteral("broken.hex"));
    const QString tff = dir.filePath(QStringLiteral("out.tff"));
    QVERIFY(TestFiles::write(hexPath, content));
    // The two-argument encodeFile writes to the given path; a refusal must return -1 and leave no
    // file there.
    QCOMPARE(FirmwareCodec().encodeFile(hexPath, tff), -1);
    QVERIFY(!QFile::exists(tff));
}

QTEST_GUILESS_MAIN(FirmwareCodecTest)
#include "tst_firmwarecodec.moc"
