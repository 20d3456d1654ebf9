// The Intel HEX writer against records worked out by hand and against a standard HEX tool's
// reading of what it wrote: not against our own reader, which is tested with this writer.
#include "hexwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns count bytes first, first + 1, and so on, so each byte in an expected record shows its
// place in the run; values past 255 wrap through char.
QByteArray counting(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

// Feeds every run, in list order, to one RecordWriter that appends to the returned text, and
// writes the end-of-file record only when withEnd is set, so rows can also check output that has
// no terminator.
QByteArray written(int recordSize, HexWriter::RecordWriter::Cut cut,
                   HexWriter::RecordWriter::FirstBase firstBase, const QList<HexWriter::Run> &runs,
                   bool withEnd)
{
    QByteArray text;
    HexWriter::RecordWriter writer(text, recordSize, cut, firstBase);
    for (const HexWriter::Run &run : runs)
        writer.run(run.address, run.bytes);
    if (withEnd)
        writer.end();
    return text;
}

} // namespace

class TestHexWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesRecordsByHand_data();
    void writesRecordsByHand();
    void standardToolReadsTheRuns();
};

void TestHexWriter::writesRecordsByHand_data()
{
    using Writer = HexWriter::RecordWriter;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // Checksum by hand: 04 + 00 + 00 + 00 + 12 + 34 + 56 + 78 = 0x118; its low byte 0x18, negated
    // in eight bits, is 0xE8.
    QTest::newRow("data record") << HexWriter::data(0x0000, QByteArray::fromHex("12345678"))
                                 << QByteArray(":0400000012345678E8\n");
    // Record type 04 carries the upper 16 address bits; its checksum is 0x100 − (02 + 04 + 00 + F0
    // = 0xF6) = 0x0A.
    QTest::newRow("linear base") << HexWriter::linearBase(0x00F0)
                                 << QByteArray(":0200000400F00A\n");
    QTest::newRow("segment base") << HexWriter::segmentBase(0x1000)
                                  << QByteArray(":020000021000EC\n");
    QTest::newRow("end") << HexWriter::EndOfFile << QByteArray(":00000001FF\n");
    // Sixteen bytes from 0xFFF8: eight fit below 0x10000, then a type 04 record for upper half
    // 0x0001 and the other eight at offset 0x0000; records() also writes the first base, 0x0000.
    QTest::newRow("a run across 64 KiB")
        << HexWriter::records({{0xFFF8, counting(0x10, 16)}})
        << QByteArray(":020000040000FA\n"
                      ":08FFF800101112131415161765\n"
                      ":020000040001F9\n"
                      ":0800000018191A1B1C1D1E1F1C\n");
    // With a record size of 4, cuts are counted from the run's start at 0x0001, not from aligned
    // rows: four bytes at 0x0001, then the last two at 0x0005.
    QTest::newRow("records of 4 from the run's start")
        << HexWriter::records({{0x0001, counting(0xA0, 6)}}, 4)
        << QByteArray(":020000040000FA\n"
                      ":04000100A0A1A2A375\n"
                      ":02000500A4A5B0\n");
    // Cut::AtRows ends the first record at the 0x0010 row boundary, so the 24 bytes from 0x0008
    // become 8 bytes and then one full 16-byte row.
    QTest::newRow("rows on 16-byte boundaries")
        << written(16, Writer::Cut::AtRows, Writer::FirstBase::Written, {{0x0008, counting(0, 24)}},
                   false)
        << QByteArray(":020000040000FA\n"
                      ":080008000001020304050607D4\n"
                      ":1000100008090A0B0C0D0E0F1011121314151617E8\n");
    // FirstBase::Implied leaves out the record for upper half 0, which a reader assumes at the
    // start; the run at 0x10000 still gets its base 0x0001 and its data at offset 0.
    QTest::newRow("a whole file starts at base 0")
        << written(16, Writer::Cut::AtRows, Writer::FirstBase::Implied,
                   {{0x0010, QByteArray(3, '\x55')}, {0x10000, QByteArray::fromHex("0001")}}, true)
        << QByteArray(":03001000555555EE\n"
                      ":020000040001F9\n"
                      ":020000000001FD\n"
                      ":00000001FF\n");
}

void TestHexWriter::writesRecordsByHand()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(text, expected);
}

// Runs of every kind of placement, read back by srec_cat one run at a time.
void TestHexWriter::standardToolReadsTheRuns()
{
    const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    if (srecCat.isEmpty())
        QSKIP("srec_cat is not installed (scripts/setup installs it)");

    // A fixed seed gives the same bytes, and so the same failure, on every run.
    QRandomGenerator random(1555);
    const auto randomBytes = [&random](int count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        return bytes;
    };
    // 0xFFE3 + 70 ends at 0x10029, crossing a 64 KiB boundary inside a row; 0x1D00FFF0 + 16 ends
    // exactly at 0x1D010000; the others each need their own upper-address base.
    const QList<HexWriter::Run> runs{
        {0x0000, randomBytes(100)},
        {0xFFE3, randomBytes(70)},     // across 64 KiB, off any row
        {0x300000, randomBytes(14)},
        {0xF00000, randomBytes(1024)},
        {0x1D00FFF0, randomBytes(16)},
    };
    QTemporaryDir dir;
    const QString hex = dir.filePath(QStringLiteral("runs.hex"));
    {
        // The enclosing block closes the file, so the whole text is on disk before srec_cat reads
        // it.
        QFile file(hex);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(HexWriter::file(runs, 16)) > 0);
    }
    for (const HexWriter::Run &run : runs) {
        const QString start = QString::number(run.address);
        // Summed in 64 bits, so the exclusive end cannot wrap for high addresses.
        const QString end = QString::number(quint64(run.address) + quint64(run.bytes.size()));
        const QString bin = dir.filePath(QStringLiteral("run.bin"));
        QProcess tool;
        // -crop keeps [start, end) and -offset −start moves it to address 0, so the binary holds
        // just this run's bytes, apart from the other runs and the gaps between them.
        tool.start(srecCat, {hex, QStringLiteral("-intel"), QStringLiteral("-crop"), start, end,
                             QStringLiteral("-offset"), QStringLiteral("-") + start,
                             QStringLiteral("-o"), bin, QStringLiteral("-binary")});
        QVERIFY(tool.waitForFinished(10000));
        // The tool's error output becomes the failure message.
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        QFile out(bin);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Compared as hex so a mismatch shows readable bytes.
        QCOMPARE(out.readAll().toHex(), run.bytes.toHex());
    }
}

QTEST_GUILESS_MAIN(TestHexWriter)
#include "tst_hexwriter.moc"
