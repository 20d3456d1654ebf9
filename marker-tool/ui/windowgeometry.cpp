/*
 * Pulls a saved position back so the window ends inside the desktop's width and height; a position
 * that already fits comes back unchanged.
 */
#include "windowgeometry.h"

QPoint clampedWindowPosition(QPoint saved, QSize windowSize, const QRect &desktop)
{
    QPoint pos = saved;
    if (desktop.width() < windowSize.width() + pos.x())
        pos.setX(desktop.width() - windowSize.width() - 8);
    if (desktop.height() < windowSize.height() + pos.y())
        pos.setY(desktop.height() - windowSize.height() - 55);
    return pos;
}
