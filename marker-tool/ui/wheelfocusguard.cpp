#include "wheelfocusguard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// The scroll area the control sits in, if any.
QAbstractScrollArea *scrollAreaOf(QWidget *control)
{
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            return area;
    }
    return nullptr;
}

} // namespace

void WheelFocusGuard::guard(QWidget *control)
{
    // A wheel turn must not hand the focus over either (Qt::WheelFocus), or the next notch
    // would change the value after all.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool WheelFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto *control = qobject_cast<QWidget *>(watched);
    if (!control || control->hasFocus())
        return false;
    // The page scrolls as if the control were not there; the control never sees the turn.
    if (QAbstractScrollArea *area = scrollAreaOf(control))
        QCoreApplication::sendEvent(area->viewport(), event);
    return true;
}
