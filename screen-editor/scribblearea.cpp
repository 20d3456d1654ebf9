#include "scribblearea.h"

#include "editorlog.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>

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
    const int x = CellPitch * cellX + 1;
    const int y = CellPitch * cellY + 1;
    // Before the first resize there is no image yet, and every cell reads as off.
    return image.valid(x, y) && isWhite(image.pixel(x, y));
}

void ScribbleArea::paintCellInterior(QPoint cellOrigin, bool on)
{
    const uint index = on ? WhiteIndex : BlackIndex;
    for (int y = cellOrigin.y() + 1; y <= cellOrigin.y() + InteriorSize; ++y)
        for (int x = cellOrigin.x() + 1; x <= cellOrigin.x() + InteriorSize; ++x)
            if (image.valid(x, y))
                image.setPixel(x, y, index);
}

void ScribbleArea::squareToDraw(const QPoint &cellOrigin, bool on)
{
    paintCellInterior(cellOrigin, on);
    modified = true;
    update();
}

void ScribbleArea::resizeImage(QImage *target, const QSize &newSize)
{
    if (target->size() == newSize)
        return;
    QImage resized = blankImage(newSize);
    if (!target->isNull()) {
        QPainter painter(&resized);
        painter.drawImage(QPoint(0, 0), *target);
    }
    *target = resized;
}

void ScribbleArea::fillWhole(bool white)
{
    image.fill(white ? WhiteIndex : BlackIndex);
    modified = true;
    update();
}

void ScribbleArea::invertImage()
{
    image.invertPixels();
    modified = true;
    update();
}

void ScribbleArea::clearImage()
{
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
        return {(x - x % pitch) / ZoomFactor, (y - y % pitch) / ZoomFactor};
    }
    return {x - x % CellPitch, y - y % CellPitch};
}

bool ScribbleArea::isInsideCellArea(QPoint cellOrigin)
{
    return cellOrigin.x() < CellAreaWidth && cellOrigin.y() < CellAreaHeight;
}

void ScribbleArea::mousePressEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    const QPoint origin = cellOriginAt(event->position().toPoint());
    if (isInsideCellArea(origin))
        squareToDraw(origin, button == Qt::LeftButton);
    scribbling = true;
}

void ScribbleArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!scribbling)
        return;
    const QPoint origin = cellOriginAt(event->position().toPoint());
    if (isInsideCellArea(origin))
        squareToDraw(origin, event->buttons().testFlag(Qt::LeftButton));
}

void ScribbleArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button ends a drag; after a right-button drag the state stays set.
    if (event->button() == Qt::LeftButton && scribbling)
        scribbling = false;
}

void ScribbleArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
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
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcEditor) << "cannot write" << fileName << file.errorString();
        return false;
    }
    file.write(BootScreen::toText(pixelData));
    if (!file.commit()) {
        qCWarning(lcEditor) << "saving" << fileName << "failed:" << file.errorString();
        return false;
    }
    modified = false;
    return true;
}

bool ScribbleArea::importHexImage(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcEditor) << "cannot read" << fileName << file.errorString();
        return false;
    }
    BootScreen::readLines(file, pixelData);
    return true;
}

void ScribbleArea::displayImportedHex()
{
    for (int k = 0; k < BootScreen::ByteCount; ++k) {
        for (int bit = 0; bit < BootScreen::BitsPerByte; ++bit) {
            const QPoint cell = BootScreen::cellOf(k, bit);
            paintCellInterior(cell * CellPitch, (pixelData[k] >> bit) & 1);
        }
    }
    modified = false;
    update();
}
