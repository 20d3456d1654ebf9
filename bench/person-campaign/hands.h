#pragma once

#include <QString>
#include <Qt>

class QWidget;

// What the person's hands do to the window: bring a control's page forward and click into it,
// keys to whatever has the focus, the mouse wheel over a control, a click on the page's tab bar
// (which takes the focus away from any control). Events go through the application as the
// platform's would, so the window's own rules (focus, enabled state, who takes the wheel) hold.
namespace PersonCampaign::Hands {

// Shows the control's page and clicks into the control; false when the focus did not go there
// (a disabled control takes none).
bool focus(QWidget &window, QWidget &control, int page);
void showPage(QWidget &window, int page);
// Moves the focus to the tab bar: a spin box left finishes its edit.
void focusAway(QWidget &window);
bool hasFocus(const QWidget &control);

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types the text into the focused widget, one key per character.
void type(const QString &text);
// Selects the number in the focused spin box, as a double click does.
void selectNumber(QWidget &control);
// notches > 0: wheel away from the person (up).
void wheel(QWidget &control, int notches);

} // namespace PersonCampaign::Hands
