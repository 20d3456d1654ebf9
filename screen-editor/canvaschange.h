#pragma once

#include "scribblearea.h"

#include <QUndoCommand>

// One change to the drawing, kept as the whole picture before and after it: 512 bytes and
// a flag each way, cheap and exact whatever the change was.
class CanvasChange : public QUndoCommand
{
public:
    CanvasChange(ScribbleArea *canvas, CanvasState before, CanvasState after,
                 const QString &description);

    void undo() override;
    void redo() override;

private:
    ScribbleArea *canvas;
    CanvasState before;
    CanvasState after;
    // The change is already on the canvas when it is recorded.
    bool applied = true;
};
