#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window restored from the persistent settings goes, so that a position saved on a
// larger desktop does not leave it beyond the right or bottom edge: it is pulled back to end
// 8 pixels before the right edge and 55 above the bottom (room for a frame and a task bar).
// Only the desktop's width and height count, as the tool has always done.
QPoint clampedWindowPosition(QPoint saved, QSize windowSize, const QRect &desktop);
