/*
 * Maps between grid cells, display pixels and the byte and bit behind each pixel. Each mapping
 * first undoes the mounting with turned(), so one rotation rule serves all three.
 */
#include "screenorientation.h"

namespace BootScreen {

namespace {

QPoint turned(QPoint pixel, Mounting mounting)
{
    if (mounting == Mounting::Upright)
        return pixel;
    return {ScreenWidth - 1 - pixel.x(), ScreenHeight - 1 - pixel.y()};
}

} // namespace

QPoint screenPixelOf(QPoint cell, Mounting mounting)
{
    return turned({cell.y(), CellColumns - 1 - cell.x()}, mounting);
}

QPoint cellOfScreenPixel(QPoint pixel, Mounting mounting)
{
    const QPoint upright = turned(pixel, mounting); // turning twice is no turn
    return {CellColumns - 1 - upright.y(), upright.x()};
}

BitPosition bitOfScreenPixel(QPoint pixel, Mounting mounting)
{
    const QPoint upright = turned(pixel, mounting);
    // Example, upright: pixel (5, 19) lies in page 19 / 8 = 2, so it is byte 2 * 128 + 5 = 261,
    // bit 19 % 8 = 3.
    return {ColumnsPerPage * (upright.y() / BitsPerByte) + upright.x(), upright.y() % BitsPerByte};
}

bool isOnScreen(QPoint pixel)
{
    return pixel.x() >= 0 && pixel.x() < ScreenWidth && pixel.y() >= 0 && pixel.y() < ScreenHeight;
}

} // namespace BootScreen
