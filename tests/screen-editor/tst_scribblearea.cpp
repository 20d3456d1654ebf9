/*
 * Tests the ScribbleArea canvas, a grid of 32 by 128 cells that stands for the display's 512
 * bytes, and the text file it saves and opens with one decimal entry per line. Before each test,
 * init builds a fresh temporary folder and a shown canvas. The helpers write and read files in
 * that folder and preset every entry through a read. Mouse tests send press, move and release
 * events, then check which cells light, when a drag ends, and that each stroke or whole-screen
 * operation emits one changeFinished carrying the state from before it. File tests check each
 * cell's byte and bit, the exact saved text, how odd lines are read, failed saves, and both line
 * ends against the committed fixtures.
 */
#include "bootscreenformat.h"
#include "canvastesting.h"
#include "scribblearea.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

// The canvas: mouse mapping, drags, whole-screen operations and painting, plus the boot
// screen file it saves and opens.
class TestScribbleArea : public QObject
{
    Q_OBJECT

private:
    // Both members are recreated by init for every test function, so each test starts from a blank
    // canvas and an empty folder.
    std::unique_ptr<ScribbleArea> canvas;
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &name) const { return dir->filePath(name); }
    static QByteArray fixture(const QString &name)
    {
        // Reads a committed fixture from the folder the build passes in as TESSARY_FIXTURES. A
        // missing fixture aborts the whole run.
        QFile file(QStringLiteral(TESSARY_FIXTURES "/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", qPrintable(name));
        return file.readAll();
    }
    QString write(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        // A short write also aborts, so no test runs against a partial file.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }
    static QByteArray readAll(const QString &fileName)
    {
        QFile file(fileName);
        // Returns an empty array when the file cannot be opened, which makes the comparison that
        // uses it fail.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray repeatedLines(const QByteArray &line, int count)
    {
        // Every line ends with '\n', the last one included.
        return (line + '\n').repeated(count);
    }
    // Makes every entry `value` through a read, so later reads show which entries they kept.
    void presetEntries(int value)
    {
        // Checking entry 511 confirms that the whole 512-line file was read.
        QVERIFY(canvas->importHexImage(write("preset.tbs", repeatedLines(QByteArray::number(value), 512))));
        QCOMPARE(canvas->currentPixelData()[511], value);
    }
    QColor paintedAt(QPoint devicePixel) const
    {
        // grab renders the widget, so the colours are the ones painted on screen, in device
        // pixels.
        return canvas->grab().toImage().pixelColor(devicePixel);
    }

private slots:
    void init();
    void startsAllOffAtImageSize();

    void clickMapsToCell_data();
    void clickMapsToCell();
    void otherButtonsAreIgnored();
    void drags_data();
    void drags();
    void rightDragLeavesDragStateUntilLeftRelease();
    void fastStrokeSetsEveryCellOfTheLine_data();
    void fastStrokeSetsEveryCellOfTheLine();
    void strokeIsOneChange();
    void screenOrientationPaintsAsTheDisplay();
    void restoreGivesBackTheWholePicture();
    void wholeScreenOperations_data();
    void wholeScreenOperations();
    void framesInOppositeColour_data();
    void framesInOppositeColour();
    void resizeKeepsPicture();

    void cellMapping_data();
    void cellMapping();
    void savesWholeScreens_data();
    void savesWholeScreens();
    void saveThenOpenReproducesScreen();
    void savingWhileZoomedReturnsToNormalScale();
    void failedSaveKeepsOldFileAndModified_data();
    void failedSaveKeepsOldFileAndModified();
    void readingAppliesLineRules_data();
    void readingAppliesLineRules();
    void drawingUsesLowEightBits();
    void openingEmptyFileRedrawsAndClearsModified();
    void unreadableFileChangesNothing();
    void badInputOpensWithoutHarm_data();
    void badInputOpensWithoutHarm();
    void matchesCommittedFixture_data();
    void matchesCommittedFixture();
    void savesEitherLineEnd_data();
    void savesEitherLineEnd();
};

void TestScribbleArea::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    canvas = std::make_unique<ScribbleArea>();
    canvas->setLineEnd(BootScreen::LineEnd::Lf); // savesEitherLineEnd has the other forms
    // Keeps the widget at least as large as the image, so the first resize gives the image its
    // full size.
    canvas->setMinimumSize(ScribbleArea::ImageSize);
    canvas->show(); // delivers the first resize, which creates the image
}

void TestScribbleArea::startsAllOffAtImageSize()
{
    QCOMPARE(canvas->canvasImage().size(), ScribbleArea::ImageSize);
    QCOMPARE(litCellCount(*canvas), 0);
    QVERIFY(!canvas->isModified());
    QVERIFY(!canvas->isScribbling());
    QVERIFY(!canvas->isZoomed());
    QCOMPARE(canvas->currentPixelData(), BootScreen::Entries{});
}

void TestScribbleArea::clickMapsToCell_data()
{
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QList<QPoint>>("lit");
    QTest::addColumn<bool>("modified");

    const QList<QPoint> none;
    // Points are grid (column, row) positions, with five device pixels per cell at normal scale. 4
    // is the last pixel of cell 0 and 5 starts cell 1. The grid is 32 cells wide and 128 tall, so
    // 160 and 640 lie just outside it.
    QTest::newRow("origin") << false << QPoint(0, 0) << QList{QPoint(0, 0)} << true;
    QTest::newRow("last pixel of first cell") << false << QPoint(4, 4) << QList{QPoint(0, 0)} << true;
    QTest::newRow("second cell") << false << QPoint(5, 9) << QList{QPoint(1, 1)} << true;
    QTest::newRow("last cell") << false << QPoint(159, 639) << QList{QPoint(31, 127)} << true;
    QTest::newRow("x = 160") << false << QPoint(160, 0) << none << false;
    QTest::newRow("y = 640") << false << QPoint(0, 640) << none << false;
    // -4 / 5 truncates to 0, so the press still lights cell 0. -5 gives -1, which is outside, yet
    // the press still marks the canvas modified.
    QTest::newRow("-4 truncates into first cell") << false << QPoint(-4, -1) << QList{QPoint(0, 0)} << true;
    QTest::newRow("left of image: modified only") << false << QPoint(-5, 0) << none << true;
    // When zoomed, each cell is 15 pixels: 14 stays in cell 0, 15 is cell 1, and 480 and 1920 lie
    // outside.
    QTest::newRow("zoomed origin") << true << QPoint(0, 0) << QList{QPoint(0, 0)} << true;
    QTest::newRow("zoomed 14,14") << true << QPoint(14, 14) << QList{QPoint(0, 0)} << true;
    QTest::newRow("zoomed 15,0") << true << QPoint(15, 0) << QList{QPoint(1, 0)} << true;
    QTest::newRow("zoomed last cell") << true << QPoint(479, 1919) << QList{QPoint(31, 127)} << true;
    QTest::newRow("zoomed x = 480") << true << QPoint(480, 0) << none << false;
    QTest::newRow("zoomed y = 1920") << true << QPoint(0, 1920) << none << false;
}

void TestScribbleArea::clickMapsToCell()
{
    QFETCH(bool, zoomed);
    QFETCH(QPoint, position);
    QFETCH(QList<QPoint>, lit);
    QFETCH(bool, modified);

    if (zoomed)
        canvas->zoomIn();
    press(canvas.get(), position, Qt::LeftButton);

    QCOMPARE(litCells(*canvas), lit);
    QCOMPARE(canvas->isModified(), modified);
    QVERIFY(canvas->isScribbling()); // set even when the press lit nothing
}

void TestScribbleArea::otherButtonsAreIgnored()
{
    // The middle button neither draws nor starts a drag.
    press(canvas.get(), QPoint(2, 2), Qt::MiddleButton);
    moveTo(canvas.get(), QPoint(7, 2), Qt::MiddleButton);
    QCOMPARE(litCellCount(*canvas), 0);
    QVERIFY(!canvas->isScribbling());
    QVERIFY(!canvas->isModified());

    // Without a press that started a drag, moves paint nothing.
    moveTo(canvas.get(), QPoint(2, 2), Qt::LeftButton);
    QCOMPARE(litCellCount(*canvas), 0);
}

void TestScribbleArea::drags_data()
{
    QTest::addColumn<bool>("startLit");
    QTest::addColumn<Qt::MouseButton>("pressed");
    QTest::addColumn<Qt::MouseButtons>("heldWhileMoving");
    QTest::addColumn<int>("expectedLit");

    // The drag runs along row 0 from cell 0 to cell 4 and then past the right edge (x = 200):
    // the line to there crosses the rest of the row, and nothing beyond it may be painted.
    QTest::newRow("left lights") << false << Qt::LeftButton << Qt::MouseButtons(Qt::LeftButton) << 32;
    // The canvas starts fully lit, because clearImage lights everything. The right button darkens
    // row 0 and leaves every other cell lit.
    QTest::newRow("right darkens") << true << Qt::RightButton << Qt::MouseButtons(Qt::RightButton)
                                   << AllCells - 32;
    // Pressed with the right button but moved with both held: the left button wins, and the drag
    // lights cells.
    QTest::newRow("both held light") << false << Qt::RightButton
                                     << (Qt::LeftButton | Qt::RightButton) << 32;
}

void TestScribbleArea::drags()
{
    QFETCH(bool, startLit);
    QFETCH(Qt::MouseButton, pressed);
    QFETCH(Qt::MouseButtons, heldWhileMoving);
    QFETCH(int, expectedLit);

    if (startLit)
        canvas->clearImage();
    // (1, 2) is in cell (0, 0). The moves at x = 3, 7, ..., 23 step through cells 0 to 4 of row 0.
    press(canvas.get(), QPoint(1, 2), pressed);
    for (int x = 3; x <= 23; x += 4)
        moveTo(canvas.get(), QPoint(x, 2), heldWhileMoving);
    moveTo(canvas.get(), QPoint(200, 2), heldWhileMoving);

    QCOMPARE(litCellCount(*canvas), expectedLit);
    for (int x = 0; x < 32; ++x)
        QCOMPARE(canvas->isCellOn(x, 0), !startLit || heldWhileMoving.testFlag(Qt::LeftButton));
    QCOMPARE(canvas->isCellOn(0, 1), startLit);
}

void TestScribbleArea::rightDragLeavesDragStateUntilLeftRelease()
{
    // Releasing the right button does not end the drag; only a left release does. A left press and
    // release afterwards leaves the drag ended as well.
    press(canvas.get(), QPoint(2, 2), Qt::RightButton);
    moveTo(canvas.get(), QPoint(7, 2), Qt::RightButton);
    release(canvas.get(), QPoint(7, 2), Qt::RightButton);
    QVERIFY(canvas->isScribbling());

    release(canvas.get(), QPoint(7, 2), Qt::LeftButton);
    QVERIFY(!canvas->isScribbling());

    press(canvas.get(), QPoint(2, 2), Qt::LeftButton);
    release(canvas.get(), QPoint(2, 2), Qt::LeftButton);
    QVERIFY(!canvas->isScribbling());
}

// How a stroke is drawn: on the grid as it stands, or as the display shows it.
struct DrawingView {
    bool screen = false;
    BootScreen::Mounting mounting = BootScreen::Mounting::Upright;
    bool zoomed = false;

    // Grid cells in this view's own cells (display pixels for the screen views).
    QPoint shownAt(QPoint cell) const { return screen ? BootScreen::screenPixelOf(cell, mounting) : cell; }
    // Example at normal scale: view cell (3, 0) has a pitch of 5 and its centre at (17, 2). When
    // zoomed, the pitch is 15 and the centre is (52, 7).
    QPoint centreOf(QPoint viewCell) const
    {
        const int pitch = ScribbleArea::CellPitch * (zoomed ? ScribbleArea::ZoomFactor : 1);
        return viewCell * pitch + QPoint(pitch / 2, pitch / 2);
    }
};
// These registrations let DrawingView and LineEnd values travel through QTest columns.
Q_DECLARE_METATYPE(DrawingView)
Q_DECLARE_METATYPE(BootScreen::LineEnd)

void TestScribbleArea::fastStrokeSetsEveryCellOfTheLine_data()
{
    QTest::addColumn<DrawingView>("view");
    QTest::addColumn<QPoint>("from"); // cells of the view
    QTest::addColumn<QPoint>("to");

    // The five views are the plain grid, the zoomed grid, the upright and flipped display, and the
    // zoomed display.
    const DrawingView grid;
    const DrawingView zoomedGrid{false, BootScreen::Mounting::Upright, true};
    const DrawingView screen{true, BootScreen::Mounting::Upright, false};
    const DrawingView flipped{true, BootScreen::Mounting::Flipped, false};
    const DrawingView zoomedScreen{true, BootScreen::Mounting::Upright, true};

    // The end points stay inside each view: up to (31, 127) on the grid and (127, 31) on the
    // display.
    QTest::newRow("grid, down the whole column") << grid << QPoint(3, 0) << QPoint(3, 127);
    QTest::newRow("grid, corner to corner") << grid << QPoint(0, 0) << QPoint(31, 127);
    QTest::newRow("grid, shallow and backwards") << grid << QPoint(31, 40) << QPoint(0, 29);
    QTest::newRow("zoomed grid, diagonal") << zoomedGrid << QPoint(2, 5) << QPoint(30, 33);
    QTest::newRow("display, across the whole row") << screen << QPoint(0, 10) << QPoint(127, 10);
    QTest::newRow("display, corner to corner") << screen << QPoint(0, 31) << QPoint(127, 0);
    QTest::newRow("flipped display, steep") << flipped << QPoint(60, 0) << QPoint(70, 31);
    QTest::newRow("zoomed display, shallow") << zoomedScreen << QPoint(5, 3) << QPoint(90, 20);
}

void TestScribbleArea::fastStrokeSetsEveryCellOfTheLine()
{
    QFETCH(DrawingView, view);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);

    canvas->setScreenOrientation(view.screen, view.mounting);
    if (view.zoomed)
        canvas->zoomIn();
    canvas->resize(4000, 4000); // room for the furthest cell of any view
    press(canvas.get(), view.centreOf(from), Qt::LeftButton);
    moveTo(canvas.get(), view.centreOf(to), Qt::LeftButton); // one event: the mouse was fast
    release(canvas.get(), view.centreOf(to), Qt::LeftButton);

    // The lit cells are the straight line in the view: one per step along the longer axis,
    // each within half a cell of the exact line, the two ends included.
    QList<QPoint> shown;
    for (QPoint cell : litCells(*canvas))
        shown << view.shownAt(cell);
    const QPoint delta = to - from;
    const int steps = qMax(qAbs(delta.x()), qAbs(delta.y()));
    // One cell per step along the longer axis. For example, (0, 10) to (127, 10) gives 128 cells.
    QCOMPARE(shown.size(), steps + 1);
    QVERIFY(shown.contains(from));
    QVERIFY(shown.contains(to));
    const double length = std::hypot(delta.x(), delta.y());
    for (QPoint cell : shown) {
        const QPoint offset = cell - from;
        // The perpendicular distance from the exact line is the cross product divided by the
        // length. For example, from (0, 0) to (4, 2), cell (1, 1) is |4 - 2| / 4.47, about 0.45
        // away.
        const double away = std::abs(double(delta.x()) * offset.y() - double(delta.y()) * offset.x()) / length;
        // The 1e-9 margin absorbs floating-point rounding at exactly half a cell.
        QVERIFY2(away <= 0.5 + 1e-9, qPrintable(QString("(%1, %2) is %3 cells off the line").arg(cell.x()).arg(cell.y()).arg(away)));
    }
}

void TestScribbleArea::strokeIsOneChange()
{
    // The first argument of each changeFinished emission is the canvas state from before the
    // change.
    QSignalSpy changes(canvas.get(), &ScribbleArea::changeFinished);
    const CanvasState blank = canvas->state();

    // Left drag, right button added and let go, then the left released: one stroke.
    press(canvas.get(), QPoint(2, 2), Qt::LeftButton);
    moveTo(canvas.get(), QPoint(40, 2), Qt::LeftButton);
    // The right button is pressed and released while the left stays held.
    press(canvas.get(), QPoint(40, 2), Qt::RightButton, Qt::LeftButton);
    release(canvas.get(), QPoint(40, 2), Qt::RightButton, Qt::LeftButton);
    // No signal is emitted until the left button goes up.
    QCOMPARE(changes.size(), 0);
    release(canvas.get(), QPoint(40, 2), Qt::LeftButton);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].value<CanvasState>(), blank);

    // Whole-screen operations are a change each, handing over the picture before them.
    const CanvasState drawn = canvas->state();
    canvas->invertImage();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[1][0].value<CanvasState>(), drawn);
}

void TestScribbleArea::screenOrientationPaintsAsTheDisplay()
{
    canvas->squareToDraw(QPoint(31, 5) * ScribbleArea::CellPitch, true); // byte 5, bit 0
    canvas->setScreenOrientation(true, BootScreen::Mounting::Upright);
    // In the display view, each display pixel is 5 device pixels, so column 5 spans x = 25 to 29.
    // 674 by 170 leaves room for all 128 by 32 pixels.
    canvas->resize(674, 170);
    // Display column 5, row 0: its interior is white and framed in black.
    QCOMPARE(paintedAt(QPoint(27, 2)), QColor(Qt::white));
    QCOMPARE(paintedAt(QPoint(27, 0)), QColor(Qt::black));
    QCOMPARE(paintedAt(QPoint(22, 2)), QColor(Qt::black)); // column 4 is off

    canvas->setScreenOrientation(true, BootScreen::Mounting::Flipped);
    // Flipped, display column 5, row 0 moves to column 122, row 31, and its old spot goes dark.
    QCOMPARE(paintedAt(QPoint(5 * 122 + 2, 5 * 31 + 2)), QColor(Qt::white));
    QCOMPARE(paintedAt(QPoint(27, 2)), QColor(Qt::black));
}

void TestScribbleArea::restoreGivesBackTheWholePicture()
{
    // The fixed seed makes the same pattern on every run.
    QRandomGenerator random(99);
    for (int i = 0; i < 500; ++i)
        canvas->squareToDraw(QPoint(random.bounded(32), random.bounded(128)) * ScribbleArea::CellPitch, true);
    for (bool inverted : {false, true}) {
        if (inverted)
            canvas->invertImage(); // lights the grid and the image around the cells too
        const CanvasState state = canvas->state();
        const QImage picture = canvas->canvasImage();
        canvas->clearImage();
        // Restoring counts as a modification.
        canvas->restore(state);
        QCOMPARE(canvas->state(), state);
        QCOMPARE(canvas->canvasImage(), picture);
        QVERIFY(canvas->isModified());
    }
}

void TestScribbleArea::wholeScreenOperations_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<bool>("cellsOn");

    // clearImage lights everything (the editor's "Fill Screen"), fillImage darkens it.
    QTest::newRow("as started") << QStringList{} << false;
    QTest::newRow("light all") << QStringList{"clearImage"} << true;
    QTest::newRow("darken all") << QStringList{"clearImage", "fillImage"} << false;
    QTest::newRow("invert") << QStringList{"invertImage"} << true;
    QTest::newRow("light all, invert") << QStringList{"clearImage", "invertImage"} << false;
    QTest::newRow("darken all, invert") << QStringList{"fillImage", "invertImage"} << true;
    QTest::newRow("invert twice") << QStringList{"invertImage", "invertImage"} << false;
}

void TestScribbleArea::wholeScreenOperations()
{
    QFETCH(QStringList, operations);
    QFETCH(bool, cellsOn);

    for (const QString &operation : operations)
        QVERIFY(QMetaObject::invokeMethod(canvas.get(), qPrintable(operation)));

    QCOMPARE(litCellCount(*canvas), cellsOn ? AllCells : 0);
    // Any operation counts as a modification, even a double invert that ends where it started.
    QCOMPARE(canvas->isModified(), !operations.isEmpty());

    // At normal scale the image beyond the cells shows what the operations left there,
    // which is the colour of the cells themselves.
    const QColor expected = cellsOn ? Qt::white : Qt::black;
    // These points lie beyond the 160 by 640 cell area at normal scale.
    for (QPoint outside : {QPoint(165, 10), QPoint(400, 300), QPoint(10, 700), QPoint(509, 2021)})
        QCOMPARE(paintedAt(outside), expected);
}

void TestScribbleArea::framesInOppositeColour_data()
{
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("normal") << false;
    QTest::newRow("zoomed") << true;
}

void TestScribbleArea::framesInOppositeColour()
{
    QFETCH(bool, zoomed);
    const int scale = zoomed ? ScribbleArea::ZoomFactor : 1;
    if (zoomed)
        canvas->zoomIn();
    // squareToDraw takes image coordinates, so (5, 5) is cell (1, 1) at either zoom.
    canvas->squareToDraw(QPoint(5, 5), true); // cell (1, 1) lit, cell (3, 3) stays dark

    const QImage painted = canvas->grab().toImage();
    const auto at = [&](int x, int y) { return painted.pixelColor(x, y); };
    const int lit = 5 * scale;   // device origin of cell (1, 1)
    const int dark = 15 * scale; // device origin of cell (3, 3)

    QCOMPARE(at(lit + 2 * scale, lit + 2 * scale), QColor(Qt::white)); // interior
    QCOMPARE(at(lit + 2 * scale, lit), QColor(Qt::black));             // top frame
    QCOMPARE(at(lit, lit + 2 * scale), QColor(Qt::black));             // left frame
    QCOMPARE(at(dark + 2 * scale, dark + 2 * scale), QColor(Qt::black));
    QCOMPARE(at(dark + 2 * scale, dark), QColor(Qt::white));
    QCOMPARE(at(dark, dark + 2 * scale), QColor(Qt::white));
    if (zoomed) // the frame stays one device pixel wide; the grid pixel shows beside it
        QCOMPARE(at(dark + 2 * scale, dark + 1), QColor(Qt::black));
}

void TestScribbleArea::resizeKeepsPicture()
{
    // (155, 635) lies in the last cell, (31, 127).
    canvas->squareToDraw(QPoint(155, 635), true);
    QImage image = canvas->canvasImage();
    // resizeImage grows the given image: the old pixels stay, and the new area is black.
    canvas->resizeImage(&image, QSize(600, 2100));
    QCOMPARE(image.size(), QSize(600, 2100));
    QCOMPARE(image.pixelColor(156, 636), QColor(Qt::white));
    QCOMPARE(image.pixelColor(590, 2090), QColor(Qt::black));

    // Resizing the widget leaves the canvas image at ImageSize and keeps the last cell lit.
    canvas->resize(520, 2030);
    QCOMPARE(canvas->canvasImage().size(), ScribbleArea::ImageSize);
    QVERIFY(canvas->isCellOn(31, 127));
}

void TestScribbleArea::cellMapping_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("bit");

    // These rows follow byte = 128 * ((31 - x) / 8) + y and bit = (31 - x) % 8. For example, (10,
    // 64) gives 31 - 10 = 21, so byte 320, bit 5.
    QTest::newRow("top right") << QPoint(31, 0) << 0 << 0;
    QTest::newRow("bottom left") << QPoint(0, 127) << 511 << 7;
    QTest::newRow("24,0") << QPoint(24, 0) << 0 << 7;
    QTest::newRow("23,5") << QPoint(23, 5) << 133 << 0;
    QTest::newRow("page 2") << QPoint(10, 64) << 320 << 5;
}

void TestScribbleArea::cellMapping()
{
    QFETCH(QPoint, cell);
    QFETCH(int, byteIndex);
    QFETCH(int, bit);

    QCOMPARE(BootScreen::bitOf(cell), (BootScreen::BitPosition{byteIndex, bit}));
    QCOMPARE(BootScreen::cellOf(byteIndex, bit), cell);

    // The saved file has the byte's value on its line and "0" everywhere else.
    canvas->squareToDraw(cell * ScribbleArea::CellPitch, true);
    const QString file = path("one.tbs");
    QVERIFY(canvas->exportHexImage(file));
    const QList<QByteArray> lines = readAll(file).split('\n');
    QCOMPARE(lines.size(), 513); // 512 lines, the last one ended too
    QVERIFY(lines.last().isEmpty());
    for (int k = 0; k < 512; ++k)
        QCOMPARE(lines[k], QByteArray::number(k == byteIndex ? 1 << bit : 0));
}

void TestScribbleArea::savesWholeScreens_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("line");
    // fillImage darkens and clearImage lights, so the lines are all 0 or all 255.
    QTest::newRow("all off") << "fillImage" << QByteArray("0");
    QTest::newRow("all on") << "clearImage" << QByteArray("255");
}

void TestScribbleArea::savesWholeScreens()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, line);

    QVERIFY(QMetaObject::invokeMethod(canvas.get(), qPrintable(operation)));
    QVERIFY(canvas->isModified());
    QVERIFY(canvas->exportHexImage(path("screen.tbs")));
    QCOMPARE(readAll(path("screen.tbs")), repeatedLines(line, 512));
    // A successful save clears the modified flag.
    QVERIFY(!canvas->isModified());
}

void TestScribbleArea::saveThenOpenReproducesScreen()
{
    // Each cell is lit with a chance of one half, so about 2048 of the 4096 cells light. The 1000
    // to 3000 range confirms that the drawing worked.
    QRandomGenerator random(1555);
    for (int x = 0; x < BootScreen::CellColumns; ++x)
        for (int y = 0; y < BootScreen::CellRows; ++y)
            canvas->squareToDraw(QPoint(x, y) * ScribbleArea::CellPitch, random.bounded(2));
    const QList<QPoint> drawn = litCells(*canvas);
    QVERIFY(drawn.size() > 1000 && drawn.size() < 3000);

    const QString lf = path("random.tbs");
    QVERIFY(canvas->exportHexImage(lf));
    const BootScreen::Entries saved = canvas->currentPixelData();
    // The same file again, with CR LF line ends.
    const QString crlf = write("random-crlf.tbs", readAll(lf).replace("\n", "\r\n"));

    for (const QString &file : {lf, crlf}) {
        ScribbleArea other;
        other.setMinimumSize(ScribbleArea::ImageSize);
        other.show();
        // This lit cell must be cleared by the opened file, showing that opening replaces what was
        // drawn.
        other.squareToDraw(QPoint(0, 0), true);
        // Reading only fills the entries; displayImportedHex then draws them.
        QVERIFY(other.importHexImage(file));
        QCOMPARE(other.currentPixelData(), saved);
        other.displayImportedHex();
        QCOMPARE(litCells(other), drawn);
        QVERIFY(!other.isModified());
    }
}

void TestScribbleArea::savingWhileZoomedReturnsToNormalScale()
{
    canvas->zoomIn();
    QVERIFY(canvas->exportHexImage(path("zoomed.tbs")));
    QVERIFY(!canvas->isZoomed());

    // A failed save returns to normal scale as well; only the file is missing.
    canvas->zoomIn();
    // The missing folder makes this save fail.
    QVERIFY(!canvas->exportHexImage(path("missing/zoomed.tbs")));
    QVERIFY(!canvas->isZoomed());
}

void TestScribbleArea::failedSaveKeepsOldFileAndModified_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("readOnlyFolder");

    QTest::newRow("folder missing") << "missing/screen.tbs" << false;
    QTest::newRow("name is a folder") << "folder" << false;
    QTest::newRow("read-only folder") << "locked/screen.tbs" << true;
}

void TestScribbleArea::failedSaveKeepsOldFileAndModified()
{
    QFETCH(QString, target);
    QFETCH(bool, readOnlyFolder);

    // The folder exists so that "name is a folder" tries to write over a directory.
    QVERIFY(QDir(dir->path()).mkpath("folder"));
    const QString folder = QFileInfo(path(target)).absolutePath();
    if (readOnlyFolder) {
        QVERIFY(QDir(dir->path()).mkpath("locked"));
        write("locked/screen.tbs", "old\n");
        // Gives the owner read and search permission only, without write.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Some users, such as root on Unix-like systems, can still write there. The probe detects
        // this, restores write permission and skips the test.
        QFile probe(folder + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("this user can write into read-only folders");
        }
    }
    // Hidden entries are listed too, so any temporary or partial file left behind fails the
    // comparison below.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    canvas->squareToDraw(QPoint(0, 0), true);
    QVERIFY(!canvas->exportHexImage(path(target)));

    QVERIFY(canvas->isModified());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    if (readOnlyFolder) {
        QCOMPARE(readAll(path(target)), QByteArray("old\n"));
        // Write permission is restored so the temporary folder can be removed.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

using Overrides = QList<QPair<int, int>>; // (entry, value) that differ from the preset 7

void TestScribbleArea::readingAppliesLineRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Overrides>("changed");

    // Rules shown by these rows: a line of one to three characters, after dropping a CR just
    // before the LF, sets the next entry. Longer or empty lines set nothing but still use up an
    // entry. Text that is not a number gives 0. Values above 255 are kept. A last line without
    // '\n' and any lines past 512 are ignored. Entries that no line reaches keep their old value.
    QTest::newRow("empty file") << QByteArray() << Overrides{};
    QTest::newRow("one to three digits") << QByteArray("0\n42\n255\n") << Overrides{{0, 0}, {1, 42}, {2, 255}};
    QTest::newRow("CR LF") << QByteArray("1\r\n12\r\n123\r\n") << Overrides{{0, 1}, {1, 12}, {2, 123}};
    QTest::newRow("four characters skipped") << QByteArray("1000\n5\n") << Overrides{{1, 5}};
    QTest::newRow("CR LF does not make four") << QByteArray("100\r\n5\n") << Overrides{{0, 100}, {1, 5}};
    QTest::newRow("empty line skipped") << QByteArray("\n5\n") << Overrides{{1, 5}};
    QTest::newRow("lone CR line skipped") << QByteArray("\r\n5\n") << Overrides{{1, 5}};
    QTest::newRow("not a number gives 0") << QByteArray("12a\nab\n") << Overrides{{0, 0}, {1, 0}};
    // A CR that is not directly before the LF stays in the line, so "1\r2" is three characters
    // that do not form a number.
    QTest::newRow("CR inside a line") << QByteArray("1\r2\n") << Overrides{{0, 0}};
    QTest::newRow("out of range kept as read") << QByteArray("256\n999\n") << Overrides{{0, 256}, {1, 999}};
    QTest::newRow("last line without end") << QByteArray("5\n255") << Overrides{{0, 5}};

    Overrides first511;
    for (int k = 0; k < 511; ++k)
        first511.append({k, k % 200});
    QByteArray lines511;
    for (int k = 0; k < 511; ++k)
        lines511 += QByteArray::number(k % 200) + '\n';
    QTest::newRow("511 lines") << lines511 << first511;
    // The unended 512th line is ignored, so entry 511 keeps 7.
    QTest::newRow("511 lines and one without end") << lines511 + "255" << first511;

    Overrides all512 = first511;
    all512.append({511, 111});
    QByteArray lines600 = lines511 + "111\n";
    for (int k = 512; k < 600; ++k)
        lines600 += "9\n";
    QTest::newRow("600 lines") << lines600 << all512;
}

void TestScribbleArea::readingAppliesLineRules()
{
    QFETCH(QByteArray, content);
    QFETCH(Overrides, changed);

    // Presetting 7 makes untouched entries easy to see.
    presetEntries(7);
    BootScreen::Entries expected;
    expected.fill(7);
    for (const auto &[entry, value] : changed)
        expected[entry] = value;

    QVERIFY(canvas->importHexImage(write("lines.tbs", content)));
    QCOMPARE(canvas->currentPixelData(), expected);
    QCOMPARE(litCellCount(*canvas), 0); // reading alone does not draw

    // The format's own reader agrees on a device that is no file.
    BootScreen::Entries fromBuffer;
    fromBuffer.fill(7);
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // readLines applies the same rules to any QIODevice.
    BootScreen::readLines(buffer, fromBuffer);
    QCOMPARE(fromBuffer, expected);
}

void TestScribbleArea::drawingUsesLowEightBits()
{
    // 256, 999 and -1 are drawn and then read back from the picture by getPixelData. The results
    // are 0, 231 (999 - 768) and 255.
    QVERIFY(canvas->importHexImage(write("range.tbs", "256\n999\n-1\n")));
    canvas->displayImportedHex();
    canvas->getPixelData();
    QCOMPARE(canvas->currentPixelData()[0], 0);
    QCOMPARE(canvas->currentPixelData()[1], 231);
    QCOMPARE(canvas->currentPixelData()[2], 255);
    // 231 is 11100111, which is six lit bits, plus eight for 255.
    QCOMPARE(litCellCount(*canvas), 6 + 8);
}

void TestScribbleArea::openingEmptyFileRedrawsAndClearsModified()
{
    // Entry 0 = 128 is bit 7 of byte 0, which is cell (24, 0).
    QVERIFY(canvas->importHexImage(write("first.tbs", "128\n")));
    canvas->displayImportedHex();
    canvas->fillImage(); // the picture changes, the entries keep the opened screen
    QVERIFY(canvas->isModified());

    // The empty file sets no entry, so the redraw shows the entries from first.tbs and clears the
    // modified flag.
    QVERIFY(canvas->importHexImage(write("empty.tbs", {})));
    canvas->displayImportedHex();
    QCOMPARE(litCells(*canvas), QList{QPoint(24, 0)});
    QVERIFY(!canvas->isModified());
}

void TestScribbleArea::unreadableFileChangesNothing()
{
    canvas->squareToDraw(QPoint(0, 0), true);
    const BootScreen::Entries before = canvas->currentPixelData();
    // A failed read returns false and leaves the entries, the picture and the modified flag as
    // they were.
    QVERIFY(!canvas->importHexImage(path("no-such.tbs")));
    QCOMPARE(canvas->currentPixelData(), before);
    QVERIFY(canvas->isModified());
    QCOMPARE(litCells(*canvas), QList{QPoint(0, 0)});
}

void TestScribbleArea::badInputOpensWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Overrides>("changed"); // checked only where given; -1 = any value

    // The random bytes are seeded, and no entry is checked for them.
    QByteArray binary(64 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : binary)
        c = char(random.bounded(256));
    QTest::newRow("binary") << binary << Overrides{};

    const QByteArray megaLine(8 * 1024 * 1024, 'x');
    // The 8 MiB line is skipped but uses up entry 0, which keeps 7.
    QTest::newRow("megabyte line, then numbers") << megaLine + "\n5\n6\n" << Overrides{{0, 7}, {1, 5}, {2, 6}};
    QTest::newRow("megabyte line without end") << megaLine << Overrides{{0, 7}};
    // The CR and LF are bytes 16382 and 16383, counting from zero. The pair still ends the long
    // line, so 12 lands in entry 1.
    QTest::newRow("CR at a read boundary") << QByteArray(16382, 'x') + "\r\n12\r\n" << Overrides{{0, 7}, {1, 12}};
    // Four million lines of "3", of which only the first 512 are used.
    QTest::newRow("huge file of short lines") << repeatedLines("3", 4 * 1024 * 1024) << Overrides{{0, 3}, {511, 3}};
    // The explicit length 5 keeps the NUL bytes in the array. Neither "\0" nor "1\0" is a number,
    // so both give 0.
    QTest::newRow("NUL bytes") << QByteArray("\0\n1\0\n", 5) << Overrides{{0, 0}, {1, 0}};
}

void TestScribbleArea::badInputOpensWithoutHarm()
{
    QFETCH(QByteArray, content);
    QFETCH(Overrides, changed);

    presetEntries(7);
    QVERIFY(canvas->importHexImage(write("bad.tbs", content)));
    for (const auto &[entry, value] : changed)
        QCOMPARE(canvas->currentPixelData()[entry], value);
    canvas->displayImportedHex();
    // Drawing any of these inputs leaves the canvas unmodified.
    QVERIFY(!canvas->isModified());
}

void TestScribbleArea::matchesCommittedFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("LF") << "screen-pattern.tbs";
    QTest::newRow("CR LF") << "screen-pattern-crlf.tbs";
}

void TestScribbleArea::matchesCommittedFixture()
{
    QFETCH(QString, file);
    // The .bin fixture holds the same screen as 512 raw bytes.
    const QByteArray bytes = fixture("screen-pattern.bin");
    QCOMPARE(bytes.size(), 512);
    BootScreen::Entries expected;
    for (int k = 0; k < 512; ++k)
        expected[k] = quint8(bytes[k]);

    QVERIFY(canvas->importHexImage(QStringLiteral(TESSARY_FIXTURES "/") + file));
    QCOMPARE(canvas->currentPixelData(), expected);
    canvas->displayImportedHex();
    QCOMPARE(canvas->isCellOn(24, 0), true);  // byte 0 is 128
    QCOMPARE(canvas->isCellOn(31, 0), false);

    // Saving the opened screen gives the LF fixture byte for byte.
    QVERIFY(canvas->exportHexImage(path("again.tbs")));
    // init set LF line ends, so the saved file must match the LF fixture byte for byte.
    QCOMPARE(readAll(path("again.tbs")), fixture("screen-pattern.tbs"));
}

void TestScribbleArea::savesEitherLineEnd_data()
{
    // platformDefault means setLineEnd is never called on the canvas.
    QTest::addColumn<bool>("platformDefault");
    QTest::addColumn<BootScreen::LineEnd>("lineEnd");
    QTest::addColumn<QString>("file");
    QTest::newRow("LF") << false << BootScreen::LineEnd::Lf << "screen-pattern.tbs";
    QTest::newRow("CR LF") << false << BootScreen::LineEnd::CrLf << "screen-pattern-crlf.tbs";
    // A canvas that is not told writes what its platform's programs write.
#ifdef Q_OS_WIN
    QTest::newRow("platform's") << true << BootScreen::LineEnd::CrLf << "screen-pattern-crlf.tbs";
#else
    QTest::newRow("platform's") << true << BootScreen::LineEnd::Lf << "screen-pattern.tbs";
#endif
}

void TestScribbleArea::savesEitherLineEnd()
{
    QFETCH(bool, platformDefault);
    QFETCH(BootScreen::LineEnd, lineEnd);
    QFETCH(QString, file);

    ScribbleArea other;
    if (!platformDefault)
        other.setLineEnd(lineEnd);
    other.setMinimumSize(ScribbleArea::ImageSize);
    other.show();
    QVERIFY(other.importHexImage(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")));
    other.displayImportedHex();
    QVERIFY(other.exportHexImage(path("saved.tbs")));
    QCOMPARE(readAll(path("saved.tbs")), fixture(file));
}

// The moc output is included because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestScribbleArea)
#include "tst_scribblearea.moc"
