/*
 * Swaps the whole canvas picture between its before and after states as the undo stack undoes and
 * redoes.
 */
#include "canvaschange.h"

CanvasChange::CanvasChange(ScribbleArea *canvas, CanvasState before, CanvasState after,
                           const QString &description)
    : QUndoCommand(description)
    , canvas(canvas)
    , before(std::move(before))
    , after(std::move(after))
{
}

void CanvasChange::undo()
{
    canvas->restore(before);
    applied = false;
}

void CanvasChange::redo()
{
    // QUndoStack::push calls redo at once, while the canvas already shows the change.
    if (!applied)
        canvas->restore(after);
    applied = true;
}
