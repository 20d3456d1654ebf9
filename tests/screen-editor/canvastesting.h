#pragma once

#include "scribblearea.h"

#include <QCoreApplication>
#include <QList>
#include <QMouseEvent>
#include <QPoint>

// Helpers shared by the editor's tests: synthesized mouse input and a readable picture of
// which cells are lit.

inline void sendMouse(QWidget *target, QEvent::Type type, QPoint position,
                      Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(position), target->mapToGlobal(QPointF(position)), button,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

inline void press(QWidget *target, QPoint position, Qt::MouseButton button, Qt::MouseButtons held = {})
{
    sendMouse(target, QEvent::MouseButtonPress, position, button, held | button);
}

inline void moveTo(QWidget *target, QPoint position, Qt::MouseButtons held)
{
    sendMouse(target, QEvent::MouseMove, position, Qt::NoButton, held);
}

inline void release(QWidget *target, QPoint position, Qt::MouseButton button, Qt::MouseButtons stillHeld = {})
{
    sendMouse(target, QEvent::MouseButtonRelease, position, button, stillHeld);
}

// Lit cells in column-major order (X, then Y), as read at their sampling points.
inline QList<QPoint> litCells(const ScribbleArea &canvas)
{
    QList<QPoint> cells;
    for (int x = 0; x < BootScreen::CellColumns; ++x)
        for (int y = 0; y < BootScreen::CellRows; ++y)
            if (canvas.isCellOn(x, y))
                cells.append(QPoint(x, y));
    return cells;
}

inline int litCellCount(const ScribbleArea &canvas)
{
    return int(litCells(canvas).size());
}

inline constexpr int AllCells = BootScreen::CellColumns * BootScreen::CellRows;
