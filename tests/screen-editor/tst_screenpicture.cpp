/*
 * Tests how pictures become the display's 512-byte screen and how those bytes are drawn back.
 * toScreenBytes scales any picture to 128 by 32 with its proportions kept, then applies the
 * threshold, dither, invert and mounting. toScreenImage draws the bytes as the display shows them.
 * The helpers build pictures and expected bytes in the page layout, where byte k holds column k %
 * 128 and the eight rows of page k / 128, with bit 0 on top. Data rows compare exact bytes, count
 * lit pixels for dithered grays, round-trip an image through both functions, and drive the import
 * dialog's controls to check its live preview and its labels.
 */
#include "pictureimportdialog.h"
#include "screenpicture.h"
#include "screenpreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <bit>

using namespace ScreenPicture;
using BootScreen::Mounting;

// These registrations let QTest columns and QFETCH carry Conversion and Dither values.
Q_DECLARE_METATYPE(ScreenPicture::Conversion)
Q_DECLARE_METATYPE(ScreenPicture::Dither)

namespace {

QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// Lit where `lit(column, row)` says, as the display's page layout stores it.
QByteArray screenWhere(const std::function<bool(int, int)> &lit)
{
    // Example: byte 133 is column 5 of page 1, so its bit 3 is row 11.
    QByteArray bytes(512, '\0');
    for (int k = 0; k < 512; ++k)
        for (int bit = 0; bit < 8; ++bit)
            if (lit(k % 128, 8 * (k / 128) + bit))
                bytes[k] = char(bytes[k] | (1 << bit));
    return bytes;
}

QByteArray columnsLit(int first, int last)
{
    // Every row of columns first to last, both ends included.
    return screenWhere([=](int column, int) { return column >= first && column <= last; });
}

int litCount(const QByteArray &bytes)
{
    int count = 0;
    for (char byte : bytes)
        count += std::popcount(quint8(byte));
    return count;
}

QImage leftHalfWhite()
{
    QImage image = filled(QSize(128, 32), Qt::black);
    // The temporary QPainter ends its painting when the statement ends, before the image is
    // returned.
    QPainter(&image).fillRect(0, 0, 64, 32, Qt::white);
    return image;
}

// Brightness 2 * column: 0 at the left edge, 254 at the right.
QImage ramp()
{
    QImage image(128, 32, QImage::Format_Grayscale8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x)
            image.scanLine(y)[x] = uchar(2 * x);
    return image;
}

// Takes its arguments in the order threshold, dither, invert, mounting; the defaults give an
// upright, uninverted conversion with no dither.
Conversion with(int threshold, Dither dither = Dither::None, bool invert = false,
                Mounting mounting = Mounting::Upright)
{
    return {threshold, dither, invert, mounting};
}

} // namespace

// Pictures of any size made into the display's 512 bytes, and the bytes drawn back.
class TestScreenPicture : public QObject
{
    Q_OBJECT

private slots:
    void knownPicturesGiveKnownBytes_data();
    void knownPicturesGiveKnownBytes();
    void ditheredGrayKeepsItsBrightness_data();
    void ditheredGrayKeepsItsBrightness();
    void screenImageShowsBytesAsTheDisplayDoes();
    void importDialogPreviewsEveryChoiceLive();
    void importDialogLabelsShowTheirMnemonics();
};

void TestScreenPicture::knownPicturesGiveKnownBytes_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<Conversion>("conversion");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray none(512, '\0');
    // Each of the three dither modes gets its own rows, with the mode's name filled in for %s.
    for (auto [name, dither] : {std::pair{"none", Dither::None}, {"ordered", Dither::Ordered},
                                {"error diffusion", Dither::ErrorDiffusion}}) {
        // Pure black and white leave nothing to dither: every mode gives the same bytes.
        QTest::addRow("left half, %s", name) << leftHalfWhite() << with(127, dither) << columnsLit(0, 63);
        // Flipped mounting turns the picture half a turn, so the lit half lands in columns 64 to
        // 127.
        QTest::addRow("left half flipped, %s", name)
            << leftHalfWhite() << with(127, dither, false, Mounting::Flipped) << columnsLit(64, 127);
        // Inverting lights the black half instead.
        QTest::addRow("left half inverted, %s", name)
            << leftHalfWhite() << with(127, dither, true) << columnsLit(64, 127);
    }

    // The threshold decides which brightness lights: above it, never at it.
    QTest::newRow("ramp, threshold 0") << ramp() << with(0) << columnsLit(1, 127);
    // Column 50 has brightness 100, equal to the threshold, so column 51 (102) is the first to
    // light. At 101 column 51 still lights; at 102 it no longer does. At threshold 0 only column 0
    // stays dark.
    QTest::newRow("ramp, threshold 100") << ramp() << with(100) << columnsLit(51, 127);
    QTest::newRow("ramp, threshold 101") << ramp() << with(101) << columnsLit(51, 127);
    QTest::newRow("ramp, threshold 102") << ramp() << with(102) << columnsLit(52, 127);
    // The brightest column is 254, so a threshold of 255 lights nothing.
    QTest::newRow("ramp, threshold 255") << ramp() << with(255) << none;

    // Half brightness through the ordered matrix is a checkerboard.
    QTest::newRow("mid gray, ordered") << filled(QSize(128, 32), QColor(128, 128, 128))
                                       << with(127, Dither::Ordered)
                                       << screenWhere([](int column, int row) { return (column + row) % 2 == 0; });
    // Without dither, 128 is above 127, so every pixel lights.
    QTest::newRow("mid gray, no dither") << filled(QSize(128, 32), QColor(128, 128, 128)) << with(127)
                                         << screenWhere([](int, int) { return true; });

    // Scaled to fit with proportions kept, centred between dark bars.
    QTest::newRow("square in the middle") << filled(QSize(64, 64), Qt::white) << with(127) << columnsLit(48, 79);
    // A 64 by 64 square scales to 32 by 32 and sits in columns 48 to 79. The 10 by 100 strip
    // becomes about three columns wide, 62 to 64.
    QTest::newRow("tall strip") << filled(QSize(10, 100), Qt::white) << with(127) << columnsLit(62, 64);
    // Inverting changes the picture, not the bars: the black square lights while the bars stay
    // dark.
    QTest::newRow("bars stay dark when inverted") << filled(QSize(64, 64), Qt::black) << with(127, Dither::None, true)
                                                  << columnsLit(48, 79);
    // 1024 by 256 has the display's own 4:1 shape, so it fills the screen with no bars.
    QTest::newRow("wide picture fills the width") << filled(QSize(1024, 256), Qt::white) << with(127)
                                                  << columnsLit(0, 127);
    // A single pixel grows to 32 by 32, the same as the square.
    QTest::newRow("one pixel") << filled(QSize(1, 1), Qt::white) << with(127) << columnsLit(48, 79);
    // A fully transparent picture lights nothing, even though white would light at 127.
    QTest::newRow("transparent white is dark")
        << filled(QSize(128, 32), Qt::transparent, QImage::Format_ARGB32) << with(127) << none;
    // A null image gives an all-zero screen, even at threshold 0.
    QTest::newRow("no picture") << QImage() << with(0) << none;
}

void TestScreenPicture::knownPicturesGiveKnownBytes()
{
    QFETCH(QImage, picture);
    QFETCH(Conversion, conversion);
    QFETCH(QByteArray, bytes);

    QCOMPARE(toScreenBytes(picture, conversion), bytes);
}

void TestScreenPicture::ditheredGrayKeepsItsBrightness_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Dither>("dither");
    QTest::addColumn<int>("expectedLit"); // of 4096
    QTest::addColumn<int>("tolerance");

    // 256 by 64 scales to the whole 128 by 32 display, which is 4096 pixels. Ordered dither of
    // level 64 must light exactly a quarter of them; error diffusion may miss by up to 80.
    QTest::newRow("quarter, ordered") << 64 << Dither::Ordered << 1024 << 0;
    QTest::newRow("half, error diffusion") << 128 << Dither::ErrorDiffusion << 2048 << 80;
    QTest::newRow("quarter, error diffusion") << 64 << Dither::ErrorDiffusion << 1024 << 80;
    QTest::newRow("three quarters, error diffusion") << 192 << Dither::ErrorDiffusion << 3072 << 80;
    // Without dither, 64 is below the threshold of 127, so nothing lights.
    QTest::newRow("quarter, none") << 64 << Dither::None << 0 << 0;
}

void TestScreenPicture::ditheredGrayKeepsItsBrightness()
{
    QFETCH(int, level);
    QFETCH(Dither, dither);
    QFETCH(int, expectedLit);
    QFETCH(int, tolerance);

    const QByteArray bytes = toScreenBytes(filled(QSize(256, 64), QColor(level, level, level)), with(127, dither));
    // The actual count is printed when the check fails.
    QVERIFY2(qAbs(litCount(bytes) - expectedLit) <= tolerance, qPrintable(QString::number(litCount(bytes))));
    if (dither == Dither::ErrorDiffusion) {
        // Spread out, not clumped: below the first rows, where the error is still building
        // up, every row of the display has lit pixels.
        for (int row = 8; row < 32; ++row) {
            bool any = false;
            for (int column = 0; column < 128 && !any; ++column)
                any = (quint8(bytes[128 * (row / 8) + column]) >> (row % 8)) & 1;
            QVERIFY2(any, qPrintable(QString("row %1 is dark").arg(row)));
        }
    }
}

void TestScreenPicture::screenImageShowsBytesAsTheDisplayDoes()
{
    QByteArray bytes(512, '\0');
    bytes[0] = 1;          // column 0, row 0
    bytes[128 + 5] = char(0x80); // column 5, row 15
    for (Mounting mounting : {Mounting::Upright, Mounting::Flipped}) {
        const QImage screen = toScreenImage(bytes, mounting);
        QCOMPARE(screen.size(), QSize(128, 32));
        QList<QPoint> lit;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x)
                if (screen.pixelColor(x, y) == Qt::white)
                    lit << QPoint(x, y);
        // Flipped mounting maps (x, y) to (127 - x, 31 - y). The list follows the row-by-row scan,
        // so (122, 16) comes first.
        if (mounting == Mounting::Upright)
            QCOMPARE(lit, (QList{QPoint(0, 0), QPoint(5, 15)}));
        else
            QCOMPARE(lit, (QList{QPoint(122, 16), QPoint(127, 31)}));
        // Drawn back through the conversion, the picture gives its bytes again.
        QCOMPARE(toScreenBytes(screen, with(127, Dither::None, false, mounting)), bytes);
    }
}

void TestScreenPicture::importDialogPreviewsEveryChoiceLive()
{
    // The dialog starts at threshold 100 with flipped mounting. No control below changes the
    // mounting, so the preview is always drawn flipped.
    PictureImportDialog dialog(ramp(), with(100, Dither::None, false, Mounting::Flipped));
    dialog.show();
    // Checks that the dialog's conversion, its result bytes and its preview all agree with the
    // expected conversion.
    const auto shows = [&](const Conversion &expected) {
        QCOMPARE(dialog.conversion(), expected);
        QCOMPARE(dialog.resultBytes(), toScreenBytes(ramp(), expected));
        QCOMPARE(dialog.preview()->shownScreen(), toScreenImage(dialog.resultBytes(), Mounting::Flipped));
    };
    shows(with(100, Dither::None, false, Mounting::Flipped));

    // Moving the slider must also move the spin box, so the two controls stay linked in both
    // directions.
    dialog.findChild<QSlider *>("thresholdSlider")->setValue(180);
    QCOMPARE(dialog.findChild<QSpinBox *>("thresholdSpinBox")->value(), 180);
    shows(with(180, Dither::None, false, Mounting::Flipped));

    dialog.findChild<QSpinBox *>("thresholdSpinBox")->setValue(60);
    auto *dither = dialog.findChild<QComboBox *>("ditherComboBox");
    // The combo items carry each Dither value as int data, so findData locates the wanted mode.
    dither->setCurrentIndex(dither->findData(int(Dither::ErrorDiffusion)));
    dialog.findChild<QCheckBox *>("invertCheckBox")->setChecked(true);
    shows(with(60, Dither::ErrorDiffusion, true, Mounting::Flipped));
}

void TestScreenPicture::importDialogLabelsShowTheirMnemonics()
{
    // A label shows "&" as a mnemonic only when it has a buddy; without one the person reads
    // a literal "&Threshold:".
    PictureImportDialog dialog(ramp(), with(100, Dither::None, false, Mounting::Upright));
    QStringList mnemonicLabels;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        // Keeps only texts where an ampersand is followed by a character other than another
        // ampersand.
        if (!label->text().contains(QRegularExpression("&[^&]")))
            continue;
        mnemonicLabels << label->text();
        QVERIFY2(label->buddy(), qPrintable(label->text()));
    }
    // Exactly two such labels are expected, and one of them must be "&Threshold:" with the slider
    // as its buddy.
    QCOMPARE(mnemonicLabels.size(), 2);
    auto *threshold = dialog.findChild<QSlider *>("thresholdSlider");
    const auto labels = dialog.findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
        return label->text() == "&Threshold:" && label->buddy() == threshold;
    }));
}

// The moc output is included because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestScreenPicture)
#include "tst_screenpicture.moc"
