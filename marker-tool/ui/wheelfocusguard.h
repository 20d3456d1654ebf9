#pragma once

#include <QObject>

class QWidget;

// A page of controls that scrolls: a control takes the mouse wheel only when it has the
// keyboard focus (clicked or tabbed into). Over any other control the wheel scrolls the page,
// so that moving down a page never changes a setting on the way.
class WheelFocusGuard : public QObject
{
    Q_OBJECT

public:
    explicit WheelFocusGuard(QObject *parent = nullptr) : QObject(parent) {}

    // control stops taking the focus from the wheel, and its wheel goes through this guard.
    void guard(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
