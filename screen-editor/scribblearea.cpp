/*
 * Keeps the drawing as a two-colour image in which each cell is a 5-pixel square: a grid line on
 * its top and left, and a 4 x 4 interior in the cell's colour. Widget positions become cells
 * through either the grid layout or the display mapping, and a drag paints every cell on the line
 * between mouse samples. Edits go through changed(), which repaints, marks the picture modified
 * and emits pictureChanged; strokes and whole-screen operations then also report their
 * before-state. Cells convert to and from the 512 screen bytes through cellOf, both for snapshots
 * and for the text file.
 */
#include "scribblearea.h"

#include "editorlog.h"
#include "wholefilesave.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr uint BlackIndex = 0;
constexpr uint WhiteIndex = 1;

constexpr int CellAreaWidth = BootScreen::CellColumns * ScribbleArea::CellPitch; // 160
constexpr int CellAreaHeight = BootScreen::CellRows * ScribbleArea::CellPitch;   // 640
constexpr int InteriorSize = ScribbleArea::CellPitch - 1;

bool isWhite(QRgb rgb)
{
    return (rgb & 0xFF) != 0;
}

// Division that rounds toward minus infinity, so positions left of or above the display
// land in cells outside it rather than in its first row or column.
int floorDiv(int value, int divisor)
{
    // With divisor 5: -1 and -5 give -1, -6 gives -2, and 7 gives 1.
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

QImage blankImage(const QSize &size)
{
    QImage image(size, QImage::Format_Mono);
    image.setColorCount(2);
    image.setColor(BlackIndex, qRgb(0, 0, 0));
    image.setColor(WhiteIndex, qRgb(255, 255, 255));
    image.fill(BlackIndex);
    return image;
}

} // namespace

ScribbleArea::ScribbleArea(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
}

bool ScribbleArea::isCellOn(int cellX, int cellY) const
{
    // The sampling point is the interior's top-left pixel, just past the grid line, so cell (2, 3)
    // is read at (11, 16).
    const int x = CellPitch * cellX + 1;
    const int y = CellPitch * cellY + 1;
    // Before the first resize there is no image yet, and every cell reads as off.
    return image.valid(x, y) && isWhite(image.pixel(x, y));
}

void ScribbleArea::paintCellInterior(QPoint cellOrigin, bool on)
{
    const uint index = on ? WhiteIndex : BlackIndex;
    // Offsets 1 to 4 from the origin: the grid line pixels at offset 0 keep the backdrop colour.
    // Pixels outside the image are skipped.
    for (int y = cellOrigin.y() + 1; y <= cellOrigin.y() + InteriorSize; ++y)
        for (int x = cellOrigin.x() + 1; x <= cellOrigin.x() + InteriorSize; ++x)
            if (image.valid(x, y))
                image.setPixel(x, y, index);
}

void ScribbleArea::setModified(bool value)
{
    if (modified == value)
        return;
    modified = value;
    emit modificationChanged(modified);
}

void ScribbleArea::changed()
{
    setModified(true);
    update();
    emit pictureChanged();
}

void ScribbleArea::squareToDraw(const QPoint &cellOrigin, bool on)
{
    paintCellInterior(cellOrigin, on);
    changed();
}

QByteArray ScribbleArea::screenBytes() const
{
    // Byte k, bit n is set when the cell cellOf gives for (k, n) is lit, so 512 bytes x 8 bits
    // cover the 32 x 128 cells.
    QByteArray bytes(BootScreen::ByteCount, '\0');
    for (int k = 0; k < BootScreen::ByteCount; ++k) {
        for (int bit = 0; bit < BootScreen::BitsPerByte; ++bit) {
            const QPoint cell = BootScreen::cellOf(k, bit);
            if (isCellOn(cell.x(), cell.y()))
                bytes[k] = char(bytes[k] | (1 << bit));
        }
    }
    return bytes;
}

CanvasState ScribbleArea::state() const
{
    return {screenBytes(), isBackdropLit()};
}

bool ScribbleArea::isBackdropLit() const
{
    // The grid pixel above the first cell shares the colour of all the backdrop.
    return image.valid(0, 0) && isWhite(image.pixel(0, 0));
}

void ScribbleArea::restore(const CanvasState &state)
{
    if (image.isNull())
        resizeImage(&image, ImageSize);
    // Filling first sets every grid line, and the image area outside the cells, to the saved
    // backdrop colour; the cells are then painted over it.
    image.fill(state.backdropLit ? WhiteIndex : BlackIndex);
    // A short byte array restores only the cells it covers; the rest keep the backdrop colour just
    // filled.
    for (int k = 0; k < BootScreen::ByteCount && k < state.screenBytes.size(); ++k) {
        const int value = quint8(state.screenBytes[k]);
        for (int bit = 0; bit < BootScreen::BitsPerByte; ++bit)
            paintCellInterior(BootScreen::cellOf(k, bit) * CellPitch, (value >> bit) & 1);
    }
    changed();
}

void ScribbleArea::setScreenOrientation(bool on, BootScreen::Mounting mounting)
{
    screenOrientation = on;
    screenMounting = mounting;
    update();
}

QSize ScribbleArea::gridSize() const
{
    // The display view swaps the sides: 128 x 32 display pixels at 5 each give 640 x 160, against
    // 160 x 640 for the grid.
    const QSize cells = screenOrientation ? QSize(CellAreaHeight, CellAreaWidth)
                                          : QSize(CellAreaWidth, CellAreaHeight);
    // The closing line sits one device pixel past the last cell at either scale.
    return cells * (zoomed ? ZoomFactor : 1) + QSize(1, 1);
}

void ScribbleArea::resizeImage(QImage *target, const QSize &newSize)
{
    if (target->size() == newSize)
        return;
    // The old picture is drawn at the top-left of a black image, so any area the new size adds
    // reads as dark.
    QImage resized = blankImage(newSize);
    if (!target->isNull()) {
        QPainter painter(&resized);
        painter.drawImage(QPoint(0, 0), *target);
    }
    *target = resized;
}

void ScribbleArea::fillWhole(bool white)
{
    const CanvasState before = state();
    // The whole image is filled, grid lines and backdrop included, so isBackdropLit follows the
    // fill.
    image.fill(white ? WhiteIndex : BlackIndex);
    changed();
    emit changeFinished(before, white ? tr("Fill Screen") : tr("Clear Screen"));
}

void ScribbleArea::invertImage()
{
    const CanvasState before = state();
    image.invertPixels();
    changed();
    emit changeFinished(before, tr("Invert Screen"));
}

void ScribbleArea::clearImage()
{
    // Passes true: every cell and the backdrop light, and the step is labelled Fill Screen.
    fillWhole(true);
}

void ScribbleArea::fillImage()
{
    fillWhole(false);
}

void ScribbleArea::zoomIn()
{
    zoomed = true;
    update();
}

void ScribbleArea::normalSize()
{
    zoomed = false;
    update();
}

void ScribbleArea::scrollBarMoved()
{
    update();
}

QPoint ScribbleArea::cellOriginAt(QPoint position) const
{
    // C++ remainders truncate toward zero, so -4 ... -1 fall into the first cell.
    const int x = position.x();
    const int y = position.y();
    if (zoomed) {
        const int pitch = CellPitch * ZoomFactor;
        // Zoomed, origins snap to multiples of 15 widget pixels and are scaled back to image
        // pixels: x = 20 gives (20 - 5) / 3 = 5, the origin of cell column 1.
        return {(x - x % pitch) / ZoomFactor, (y - y % pitch) / ZoomFactor};
    }
    return {x - x % CellPitch, y - y % CellPitch};
}

bool ScribbleArea::isInsideCellArea(QPoint cellOrigin)
{
    return cellOrigin.x() < CellAreaWidth && cellOrigin.y() < CellAreaHeight;
}

QPoint ScribbleArea::cellAt(QPoint position) const
{
    if (!screenOrientation)
        return cellOriginAt(position) / CellPitch;
    const int pitch = CellPitch * (zoomed ? ZoomFactor : 1);
    // Floor division keeps positions left of or above the display off it: with pitch 5, x = -1
    // gives pixel column -1 rather than 0.
    const QPoint pixel(floorDiv(position.x(), pitch), floorDiv(position.y(), pitch));
    return BootScreen::cellOfScreenPixel(pixel, screenMounting);
}

bool ScribbleArea::takesCell(QPoint cell) const
{
    if (screenOrientation) // off the display nothing happens at all
        return cell.x() >= 0 && cell.x() < BootScreen::CellColumns && cell.y() >= 0
            && cell.y() < BootScreen::CellRows;
    // In the grid view only the upper bounds are tested, so negative cells pass here and reach
    // paintCellInterior.
    return isInsideCellArea(cell * CellPitch);
}

void ScribbleArea::drawStrokeTo(QPoint cell, bool on)
{
    // Bresenham's line over cells: each step moves to a neighbour, so the line has no gaps.
    QPoint at = lastStrokeCell;
    const int dx = qAbs(cell.x() - at.x());
    const int dy = -qAbs(cell.y() - at.y());
    const int stepX = at.x() < cell.x() ? 1 : -1;
    const int stepY = at.y() < cell.y() ? 1 : -1;
    // Worked example from (0, 0) to (3, 1): dx = 3, dy = -1 and error starts at 2. The loop visits
    // (0, 0), (1, 0), (2, 1), (3, 1). The start cell is painted again, after the press or the
    // previous move already painted it.
    int error = dx + dy;
    while (true) {
        if (takesCell(at))
            squareToDraw(at * CellPitch, on);
        if (at == cell)
            break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            at.rx() += stepX;
        }
        if (twice <= dx) {
            error += dx;
            at.ry() += stepY;
        }
    }
    lastStrokeCell = cell;
}

void ScribbleArea::finishStroke()
{
    if (!strokeStart)
        return;
    const CanvasState before = *strokeStart;
    strokeStart.reset();
    emit changeFinished(before, tr("Drawing"));
}

void ScribbleArea::mousePressEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // A stroke already under way keeps its earlier snapshot, so pressing the second button
    // mid-drag still makes one undo step.
    if (!strokeStart)
        strokeStart = state();
    const QPoint cell = cellAt(event->position().toPoint());
    if (takesCell(cell))
        squareToDraw(cell * CellPitch, button == Qt::LeftButton);
    // Recorded even when the cell is outside, so a drag that starts off the grid draws its line
    // from the press point.
    lastStrokeCell = cell;
    scribbling = true;
}

void ScribbleArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!scribbling)
        return;
    // The colour follows the buttons held at this moment: lit while the left button is down, dark
    // when only the right one is.
    drawStrokeTo(cellAt(event->position().toPoint()), event->buttons().testFlag(Qt::LeftButton));
}

void ScribbleArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button ends a drag; after a right-button drag the state stays set.
    if (event->button() == Qt::LeftButton && scribbling)
        scribbling = false;
    // The change is one step to undo once no drawing button is held any more.
    if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
        finishStroke();
}

void ScribbleArea::paintScreenOrientation(QPainter &painter)
{
    // Zoomed, the grid view shows the image's grid pixels beside each frame line; here the
    // backdrop's colour stands in for them, so both views look alike.
    painter.fillRect(QRect(QPoint(0, 0), size() / (zoomed ? ZoomFactor : 1) + QSize(1, 1)),
                     isBackdropLit() ? Qt::white : Qt::black);
    // Each display pixel, walked by display column and row, shows the cell that the mounting maps
    // it to: a 4 x 4 interior in the cell's colour, inside a frame of the other colour.
    QPen pen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    for (int column = 0; column < BootScreen::ScreenWidth; ++column) {
        for (int row = 0; row < BootScreen::ScreenHeight; ++row) {
            const QPoint cell = BootScreen::cellOfScreenPixel({column, row}, screenMounting);
            const bool on = isCellOn(cell.x(), cell.y());
            const QRect square(CellPitch * column, CellPitch * row, CellPitch, CellPitch);
            painter.fillRect(square.adjusted(1, 1, 0, 0), on ? Qt::white : Qt::black);
            pen.setColor(on ? Qt::black : Qt::white);
            painter.setPen(pen);
            painter.drawRect(square);
        }
    }
}

void ScribbleArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (screenOrientation) {
        painter.scale(zoomed ? ZoomFactor : 1, zoomed ? ZoomFactor : 1);
        paintScreenOrientation(painter);
        return;
    }
    const qreal scale = zoomed ? ZoomFactor : 1;
    painter.scale(scale, scale);
    painter.drawImage(QPoint(0, 0), image);

    // A cosmetic pen stays one device pixel wide at either scale.
    QPen pen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    for (int cellX = 0; cellX < BootScreen::CellColumns; ++cellX) {
        for (int cellY = 0; cellY < BootScreen::CellRows; ++cellY) {
            pen.setColor(isCellOn(cellX, cellY) ? Qt::black : Qt::white);
            painter.setPen(pen);
            painter.drawRect(CellPitch * cellX, CellPitch * cellY, CellPitch, CellPitch);
        }
    }
}

void ScribbleArea::resizeEvent(QResizeEvent *event)
{
    // The image only grows, straight to the fixed ImageSize, which is larger than even the zoomed
    // grid of 481 x 1921.
    if (width() > image.width() || height() > image.height()) {
        resizeImage(&image, ImageSize);
        update();
    }
    QWidget::resizeEvent(event);
}

void ScribbleArea::getPixelData()
{
    for (int k = 0; k < BootScreen::ByteCount; ++k) {
        int value = 0;
        for (int bit = 0; bit < BootScreen::BitsPerByte; ++bit) {
            const QPoint cell = BootScreen::cellOf(k, bit);
            if (isCellOn(cell.x(), cell.y()))
                value |= 1 << bit;
        }
        pixelData[k] = value;
    }
}

bool ScribbleArea::exportHexImage(const QString &fileName)
{
    if (zoomed) {
        zoomed = false;
        update();
    }
    getPixelData();

    // Written whole or not at all: a failed save must not cost the user the old file.
    if (!saveWholeFile(fileName, BootScreen::toText(pixelData, fileLineEnd), &lastSaveError)) {
        qCWarning(lcEditor) << "saving" << fileName << "failed:" << lastSaveError;
        return false;
    }
    lastSaveError.clear();
    setModified(false);
    return true;
}

bool ScribbleArea::importHexImage(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcEditor) << "cannot read" << fileName << file.errorString();
        return false;
    }
    // Only the entries change here; nothing is drawn until displayImportedHex. Entries that the
    // file's lines do not reach keep their earlier values.
    BootScreen::readLines(file, pixelData);
    return true;
}

void ScribbleArea::displayImportedHex()
{
    for (int k = 0; k < BootScreen::ByteCount; ++k) {
        for (int bit = 0; bit < BootScreen::BitsPerByte; ++bit) {
            const QPoint cell = BootScreen::cellOf(k, bit);
            // Only bits 0 to 7 of each entry are used, so an out-of-range value read from a file
            // shows its low eight bits: 256 paints all eight cells dark, and -1 paints all eight
            // lit.
            paintCellInterior(cell * CellPitch, (pixelData[k] >> bit) & 1);
        }
    }
    update();
    emit pictureChanged();
    // The backdrop is left as it was and no changeFinished is emitted; the picture now matches the
    // file, so it is marked unmodified.
    setModified(false);
}
