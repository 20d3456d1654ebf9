/*
 * Acts on the window the way a person's hands would, by sending synthetic key and wheel events
 * through QApplication and setting focus with a mouse reason, so the window's own focus and
 * enabled-state rules decide the outcome. Pages are found through the child QTabWidget named
 * tabWidget; showPage and focusAway do nothing when it is absent.
 */
#include "hands.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QWheelEvent>
#include <QWidget>

namespace PersonCampaign::Hands {

namespace {

QTabWidget *tabsOf(QWidget &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
}

void sendKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    // Keys go to whatever holds the focus; when nothing does, the key is dropped.
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

} // namespace

void showPage(QWidget &window, int page)
{
    if (QTabWidget *tabs = tabsOf(window); tabs && tabs->currentIndex() != page)
        tabs->setCurrentIndex(page);
}

bool focus(QWidget &window, QWidget &control, int page)
{
    showPage(window, page);
    control.setFocus(Qt::MouseFocusReason);
    return hasFocus(control);
}

void focusAway(QWidget &window)
{
    if (QTabWidget *tabs = tabsOf(window))
        tabs->setFocus(Qt::MouseFocusReason);
}

bool hasFocus(const QWidget &control)
{
    const QWidget *f = QApplication::focusWidget();
    // Focus on any descendant of the control counts as focus on the control.
    return f && (f == &control || control.isAncestorOf(f));
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    sendKey(key, modifiers, {});
}

void type(const QString &text)
{
    for (QChar c : text)
        sendKey(Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
}

void selectNumber(QWidget &control)
{
    if (auto *box = qobject_cast<QAbstractSpinBox *>(&control))
        box->selectAll();
}

void wheel(QWidget &control, int notches)
{
    const QPointF at(control.width() / 2.0, control.height() / 2.0);
    // One notch is 120 units of angle delta, the standard wheel step, so positive notches scroll
    // up.
    QWheelEvent event(at, control.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&control, &event);
}

} // namespace PersonCampaign::Hands
