#pragma once

// Where the marker shows each cell of the editor's grid. Its display is 128 pixels wide and
// 32 high, written in pages: byte k lights column k mod 128 and its bit b the row
// 8 * (k div 128) + b, counted from the top. The editor's grid stands that picture on its side.

#include "bootscreenformat.h"

#include <QPoint>

namespace BootScreen {

inline constexpr int ScreenWidth = ColumnsPerPage;          // 128
inline constexpr int ScreenHeight = PageCount * BitsPerByte; // 32

// A display mounted upside down shows every pixel at the opposite corner.
enum class Mounting { Upright, Flipped };

// The display pixel (column, row) that shows grid cell (X, Y).
QPoint screenPixelOf(QPoint cell, Mounting mounting = Mounting::Upright);
// The grid cell shown at display pixel (column, row).
QPoint cellOfScreenPixel(QPoint pixel, Mounting mounting = Mounting::Upright);

// Byte and bit behind a display pixel, straight from the page layout.
BitPosition bitOfScreenPixel(QPoint pixel, Mounting mounting = Mounting::Upright);

bool isOnScreen(QPoint pixel);

} // namespace BootScreen
