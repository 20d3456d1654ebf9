// Block CRCs from any start address, and the rule that weighs the two CRC grids.
#include "blockcrcrequest.h"
#include "deviceverifier.h"
#include "result.h"
#include "simrig.h"
#include "twogridrule.h"

#include <QTest>

Q_DECLARE_METATYPE(SimRow)

namespace {

// An image holding exactly what the simulated marker holds.
MemoryImage imageOfMarker(const SimRig &rig)
{
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a))
        image.setProgramWord(p.wordIndex(a), rig.simWord(a));
    return image;
}

// "1011" -> one flag per character.
QList<bool> flags(const QString &text)
{
    QList<bool> out;
    for (QChar c : text)
        out.append(c == u'1');
    return out;
}

QString text(const QList<bool> &flags)
{
    QString out;
    for (bool f : flags)
        out.append(f ? u'1' : u'0');
    return out;
}

} // namespace

class BlockGridsTest : public QObject
{
    Q_OBJECT

private slots:
    void blockCrcsFromAnyStart_data();
    void blockCrcsFromAnyStart();
    void twoGridRule_data();
    void twoGridRule();
};

void BlockGridsTest::blockCrcsFromAnyStart_data()
{
    QTest::addColumn<SimRow>("row");
    QTest::addColumn<int>("offsetEighths"); // start past the grid, in eighths of an erase block
    for (const SimRow &row : simRows()) {
        for (int eighths : {0, 4, 1})
            QTest::addRow("%s, %d/8 off the grid", row.name, eighths) << row << eighths;
    }
}

void BlockGridsTest::blockCrcsFromAnyStart()
{
    // The bootloader counts its blocks from the start it is given, whole blocks only, one
    // register across them: the values computed from an image of the same memory must agree,
    // wherever the start lies.
    QFETCH(SimRow, row);
    QFETCH(int, offsetEighths);
    SimRig rig(row, {}, SimMarker::Contents::AsShipped);
    QVERIFY(rig.found && rig.connected);
    rig.fillProgramWithPattern();
    const DeviceProfile &p = rig.profile;
    const MemoryImage image = imageOfMarker(rig);

    const quint32 e = p.eraseBlockSize;
    const quint32 word = p.nextWordAddress(0);
    const quint32 offset = e / 8 * quint32(offsetEighths) / word * word;
    const quint32 start = p.startFlash + e + offset;
    const quint32 blocks = 3;
    QByteArray device;
    QCOMPARE(requestBlockCrcs(rig.link, p, start, blocks, device), Result::Success);
    QCOMPARE(device.size(), qsizetype(2 * blocks));

    QByteArray computed;
    const DeviceVerifier &verifier = rig.session.verifier();
    // A tail shorter than a block gets no value, as the bootloader gives none.
    verifier.computeBlockCrcs(image, computed, start, start + blocks * e + e / 4);
    QCOMPARE(computed.toHex(), device.toHex());
    // Seeded from the device's values, every block matches as well.
    QByteArray seeded;
    verifier.computeBlockCrcs(image, seeded, start, start + blocks * e, &device);
    QCOMPARE(seeded.toHex(), device.toHex());
}

void BlockGridsTest::twoGridRule_data()
{
    // Flags per block, "1" = matched / written / to write. Shifted block j lies over erase
    // blocks j and j + 1; "-" = the shifted request got no usable answer.
    QTest::addColumn<QString>("eraseGrid");
    QTest::addColumn<QString>("shiftedGrid");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("contradiction");
    QTest::addColumn<QString>("toWrite");

    QTest::newRow("all match") << "1111" << "111" << "0000" << false << "0000";
    QTest::newRow("erase grid mismatch: that block") << "1011" << "111" << "0000" << false << "0100";
    QTest::newRow("shifted mismatch beside a block that differs: that block alone")
        << "1011" << "011" << "0000" << false << "0100";
    QTest::newRow("both shifted blocks around a block that differs: that block alone")
        << "1011" << "001" << "0000" << false << "0100";
    QTest::newRow("both shifted blocks around a block that matches: that block alone")
        << "1111" << "001" << "0000" << false << "0100";
    QTest::newRow("lone shifted mismatch: both blocks under it") << "1111" << "101" << "0000" << false
                                                                 << "0110";
    QTest::newRow("first shifted block: the first two") << "1111" << "011" << "0000" << false
                                                        << "1100";
    QTest::newRow("last shifted block: the last two") << "1111" << "110" << "0000" << false << "0011";
    QTest::newRow("lone shifted mismatch beside a fresh write: the other block")
        << "1111" << "101" << "0100" << false << "0010";
    QTest::newRow("no shifted answer: every block") << "1111" << "-" << "0000" << false << "1111";
    QTest::newRow("no shifted answer: written blocks that match pass")
        << "1101" << "-" << "1100" << false << "0011";
    QTest::newRow("one-block range: no shifted block over it") << "1" << "" << "0" << false << "1";
    QTest::newRow("one-block range, written and matching") << "1" << "" << "1" << false << "0";
    QTest::newRow("written block differing on the erase grid") << "1101" << "111" << "0010" << false
                                                               << "0010";
    QTest::newRow("shifted mismatch beside an unwritten block is no contradiction")
        << "1111" << "110" << "0010" << false << "0001";
    QTest::newRow("shifted mismatch over two fresh matching writes: not trusted")
        << "1111" << "101" << "0110" << true << "1001";
}

void BlockGridsTest::twoGridRule()
{
    QFETCH(QString, eraseGrid);
    QFETCH(QString, shiftedGrid);
    QFETCH(QString, written);
    QFETCH(bool, contradiction);
    QFETCH(QString, toWrite);

    TwoGridRule::Comparison c;
    c.eraseGrid = flags(eraseGrid);
    c.shiftedAnswered = shiftedGrid != QLatin1String("-") && !shiftedGrid.isEmpty();
    if (c.shiftedAnswered)
        c.shiftedGrid = flags(shiftedGrid);
    QCOMPARE(TwoGridRule::contradictsWrites(c, flags(written)), contradiction);
    QCOMPARE(text(TwoGridRule::blocksToWrite(c, flags(written), !contradiction)), toWrite);
}

QTEST_GUILESS_MAIN(BlockGridsTest)
#include "tst_blockgrids.moc"
