#include "linereader.h"

#include <QBuffer>
#include <QTest>

namespace {

// What the reader handed out, one entry per line: "L:" a whole line, "C:" a line cut at
// maxLine, each with "$" when the line ended in a line feed; "end" or "error" last.
QStringList linesOf(QIODevice &device, qsizetype maxLine)
{
    LineReader reader(device, maxLine);
    QStringList seen;
    for (;;) {
        QByteArrayView line;
        const LineReader::Status status = reader.next(&line);
        if (status == LineReader::End)
            return seen << QStringLiteral("end");
        if (status == LineReader::ReadError)
            return seen << QStringLiteral("error");
        QString entry = QString::fromLatin1(status == LineReader::Line ? "L:" : "C:")
            + QString::fromLatin1(line.toByteArray());
        if (reader.lineEnded())
            entry += u'$';
        seen << entry;
        if (reader.lineNumber() != seen.size())
            return seen << QStringLiteral("line number %1").arg(reader.lineNumber());
    }
}

} // namespace

class TestLineReader : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void longLineAcrossReadChunks();
    void readErrorIsReported();
};

void TestLineReader::lines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxLine");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QByteArray() << 8 << QStringList{"end"};
    QTest::newRow("last line without a feed")
        << QByteArray("a\nbc") << 8 << QStringList{"L:a$", "L:bc", "end"};
    QTest::newRow("CR LF, and a CR that ends the data stays")
        << QByteArray("a\r\nb\r") << 8 << QStringList{"L:a$", "L:b\r", "end"};
    QTest::newRow("empty lines") << QByteArray("\r\n\n") << 8 << QStringList{"L:$", "L:$", "end"};
    QTest::newRow("only the CR right before the feed goes")
        << QByteArray("12\r\r\n") << 8 << QStringList{"L:12\r$", "end"};
    QTest::newRow("a long line is cut, the next one whole")
        << QByteArray("abcdefgh\nxy\n") << 4 << QStringList{"C:abcd", "L:xy$", "end"};
    QTest::newRow("the CR counts towards the limit")
        << QByteArray("abcd\r\nabc\r\n") << 4 << QStringList{"C:abcd", "L:abc$", "end"};
    QTest::newRow("a long last line without a feed")
        << QByteArray("ab\nabcdefgh") << 4 << QStringList{"L:ab$", "C:abcd", "end"};
}

void TestLineReader::lines()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxLine);
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QTEST(linesOf(buffer, maxLine), "expected");
}

// A line far longer than the reader's buffer is passed over without being kept, and the
// lines after it come whole, wherever the reads cut them.
void TestLineReader::longLineAcrossReadChunks()
{
    QByteArray text = QByteArray(3 * 1024 * 1024 + 17, 'x') + '\n';
    QStringList expected{QStringLiteral("C:") + QString(16, u'x')};
    for (int i = 0; i < 100000; ++i) {
        text += QByteArray::number(i) + "\r\n";
        expected << QStringLiteral("L:%1$").arg(i);
    }
    expected << QStringLiteral("end");
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(linesOf(buffer, 16), expected);
}

void TestLineReader::readErrorIsReported()
{
    QBuffer closed; // reading a device that is not open fails
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (QBuffer): device not open");
    QCOMPARE(linesOf(closed, 8), QStringList{"error"});
}

QTEST_GUILESS_MAIN(TestLineReader)
#include "tst_linereader.moc"
