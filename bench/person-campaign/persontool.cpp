/*
 * Stands in for the person at the window: it records each box and status text the window gives,
 * answers questions from the answers the step set by box title, and returns whatever path the step
 * put in fileToOpen or fileToSave for a file dialog. newStep clears both the decisions and the
 * record, so each step starts with it.
 */
#include "persontool.h"

void PersonAtTool::newStep()
{
    answers.clear();
    fileToOpen.clear();
    fileToSave.clear();
    boxes.clear();
    statuses.clear();
}

bool PersonAtTool::sawBox(const QString &title) const
{
    for (const Box &b : boxes) {
        if (b.title == title)
            return true;
    }
    return false;
}

bool PersonAtTool::sawStatus(const QString &text) const
{
    return statuses.contains(text);
}

QString PersonAtTool::said() const
{
    QStringList parts;
    for (const Box &b : boxes)
        parts << QStringLiteral("[%1]").arg(b.title);
    // Progress texts repeat; the last few tell what happened.
    const qsizetype from = qMax<qsizetype>(0, statuses.size() - 3);
    for (qsizetype i = from; i < statuses.size(); ++i)
        parts << QStringLiteral("\"%1\"").arg(statuses.at(i));
    return parts.join(u' ');
}

PersonInterface::Button PersonAtTool::ask(const Message &m)
{
    boxes.append({m.icon, m.title,
                  m.informativeText.isEmpty() ? m.text : m.text + u'\n' + m.informativeText});
    const auto decided = answers.constFind(m.title);
    if (decided != answers.constEnd() && (m.buttons & decided.value()))
        return decided.value();
    if (m.defaultButton != NoButton)
        return m.defaultButton;
    // A decided answer counts only when the box offers that button. Otherwise the box gets its
    // default button, and without one the lowest button bit offered, trying bits up to Close. With
    // nothing offered the answer is NoButton.
    for (int bit = 1; bit <= Close; bit <<= 1) {
        if (m.buttons & Button(bit))
            return Button(bit);
    }
    return NoButton;
}

QString PersonAtTool::openFileName(const QString &, const QString &, const QString &)
{
    return fileToOpen;
}

QString PersonAtTool::saveFileName(const QString &, const QString &, const QString &)
{
    return fileToSave;
}
