// The steps on the settings pages: edits by keys and by the wheel, Save and Load Settings.
#include "hands.h"
#include "personrunner.h"

#include "mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace PersonCampaign {

namespace {

QAction *actionOf(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// What one arrow key press or wheel notch makes of a value. A spin box steps by its step and
// stops at its end, and only from the end itself goes round to the other end when it wraps;
// a list moves to the item above (up) or below and stays where there is none (a list with no
// selection goes to its first item when moved down).
int stepped(const PageControl &c, int value, int direction)
{
    if (c.kind == PageControl::List) {
        const int moved = value - direction;
        return moved >= c.minimum && moved <= c.maximum ? moved : value;
    }
    if (direction > 0) {
        if (value >= c.maximum)
            return c.wraps ? c.minimum : c.maximum;
        return qMin(value + c.step, c.maximum);
    }
    if (value <= c.minimum)
        return c.wraps ? c.maximum : c.minimum;
    return qMax(value - c.step, c.minimum);
}

QString shown(const PageControl &c, int value)
{
    if (c.kind == PageControl::Tenths)
        return QStringLiteral("%1%2%3").arg(value / 10).arg(QLocale().decimalPoint()).arg(value % 10);
    return QString::number(value);
}

QString directionsText(const QList<int> &directions)
{
    QStringList keys;
    for (int d : directions)
        keys << (d > 0 ? QStringLiteral("up") : QStringLiteral("down"));
    return keys.join(u' ');
}

} // namespace

PersonRun::Edit PersonRun::drawEdit(Edit::Way way)
{
    Edit e;
    e.control = int(m_random.bounded(quint32(pageControls().size())));
    const PageControl &c = pageControls().at(e.control);
    // A list takes no typing: its items are chosen by the arrow keys.
    e.way = way == Edit::Type && c.kind == PageControl::List ? Edit::Arrows : way;
    e.typed = c.minimum + int(m_random.bounded(quint32(c.maximum - c.minimum + 1)));
    const int presses = e.way == Edit::Arrows ? 1 + int(m_random.bounded(3)) : 1;
    for (int i = 0; i < presses; ++i)
        e.directions.append(m_random.bounded(2) ? 1 : -1);
    return e;
}

void PersonRun::editStep(Edit::Way way)
{
    startStep();
    const Edit edit = drawEdit(way);
    const QString what = doEdit(edit, false);
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

QString PersonRun::doEdit(const Edit &edit, bool midOperation)
{
    MainWindow &window = m_rig.window();
    const PageControl &c = pageControls().at(edit.control);
    QWidget *control = window.findChild<QWidget *>(c.objectName);
    if (!control) {
        diverge(QStringLiteral("a settings control is missing"), c.objectName);
        return c.objectName;
    }
    const Values before = m_pages;
    const bool connectedAtEdit = connected();
    // While an operation holds the marker the pages take no edits.
    const bool holding = midOperation && sessionHeld();
    const size_t entry = size_t(c.entry);
    Values wanted = before;
    QString what;
    bool focused = true;

    switch (edit.way) {
    case Edit::Type:
        what = QStringLiteral("types %1 into %2").arg(shown(c, edit.typed), c.objectName);
        focused = Hands::focus(window, *control, c.page);
        if (focused) {
            Hands::selectNumber(*control);
            Hands::type(shown(c, edit.typed));
            Hands::pressKey(Qt::Key_Return);
            wanted = afterEditingFinished(afterEdit(wanted, c.entry, edit.typed), c.entry);
        }
        break;
    case Edit::Arrows:
        what = QStringLiteral("presses %1 in %2").arg(directionsText(edit.directions), c.objectName);
        focused = Hands::focus(window, *control, c.page);
        if (focused) {
            for (int d : edit.directions) {
                Hands::pressKey(d > 0 ? Qt::Key_Up : Qt::Key_Down);
                wanted = afterEdit(wanted, c.entry, stepped(c, wanted[entry], d));
            }
        }
        break;
    case Edit::WheelFocused:
        what = QStringLiteral("clicks into %1 and turns the wheel %2")
                   .arg(c.objectName, directionsText(edit.directions));
        focused = Hands::focus(window, *control, c.page);
        if (focused) {
            Hands::wheel(*control, edit.directions.first());
            wanted = afterEdit(wanted, c.entry, stepped(c, wanted[entry], edit.directions.first()));
        }
        break;
    case Edit::WheelUnfocused:
        what = QStringLiteral("scrolls the page with the wheel %1 over %2")
                   .arg(directionsText(edit.directions), c.objectName);
        Hands::showPage(window, c.page);
        Hands::focusAway(window);
        Hands::wheel(*control, edit.directions.first());
        break;
    }
    // The person clicks elsewhere: a spin box left finishes its edit.
    const bool finishes = focused && edit.way != Edit::WheelUnfocused && c.kind != PageControl::List;
    Hands::focusAway(window);
    if (finishes)
        wanted = afterEditingFinished(wanted, c.entry);
    if (!focused)
        what += QStringLiteral(" (the control takes no focus)");

    Values now{};
    readPages(window, &now, nullptr);
    if (holding && now != before) {
        diverge(QStringLiteral("the pages took an edit while an operation held the marker"),
                what + QStringLiteral(": ") + differences(now, before).mid(0, 6).join(QStringLiteral(", ")));
    } else if (now != wanted && !holding) {
        if (edit.way == Edit::WheelUnfocused)
            diverge(QStringLiteral("the wheel over a control without focus changed a setting"),
                    what + QStringLiteral(": ") + differences(now, before).join(QStringLiteral(", ")));
        else
            diverge(QStringLiteral("the pages differ from what the rules make of the person's steps"),
                    what + QStringLiteral(": ") + differences(now, wanted).join(QStringLiteral(", ")));
    }
    m_pages = now;
    static const char *const ways[] = {"edits by typing", "edits by arrow keys",
                                       "edits by the wheel in a focused control",
                                       "wheel turns over a control without focus"};
    if (focused && !midOperation)
        count(QLatin1String(ways[edit.way]));
    // The wheel over a control without focus is no edit of the person's: what it changed was
    // found above, and the window's word on syncing is taken from there.
    if (edit.way == Edit::WheelUnfocused)
        return what;
    if (m_pages != before && connectedAtEdit)
        markUnsynced(UnsyncedBy::Edit);
    if (midOperation && m_pages != before)
        m_editedDuringOperation = true;
    return what;
}

void PersonRun::saveStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    QString what;
    if (m_random.bounded(6) == 0) {
        what = QStringLiteral("Save Settings, cancels the file dialog");
    } else {
        m_rig.person.fileToSave = QDir(m_rig.folder())
                                      .filePath(QStringLiteral("settings-%1.txt").arg(m_stepNumber));
        what = QStringLiteral("Save Settings as ") + QDir(m_rig.folder()).relativeFilePath(m_rig.person.fileToSave);
    }
    actionOf(window, "actionSave_User_Settings")->trigger();
    if (m_rig.person.sawStatus(QStringLiteral("Settings saved"))) {
        const SavedFile saved{m_rig.person.fileToSave, m_pages};
        checkSavedFile(saved);
        m_savedFiles.append(saved);
        count(QStringLiteral("settings files saved"));
    }
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

// A file saved from the pages holds, on line entry + 1, each control's value.
void PersonRun::checkSavedFile(const SavedFile &saved)
{
    QFile file(saved.path);
    if (!file.open(QIODevice::ReadOnly)) {
        diverge(QStringLiteral("\"Settings saved\" over a file that is not there"), saved.path);
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    QStringList wrong;
    if (lines.value(0).trimmed() != "3855")
        wrong << QStringLiteral("header %1").arg(QString::fromLatin1(lines.value(0)));
    for (const PageControl &c : pageControls()) {
        const QByteArray line = lines.value(c.entry).trimmed(); // line entry + 1
        const int value = saved.pages[size_t(c.entry)];
        const QByteArray want = QByteArray::number(value < 0 ? 0xFFFFFFFFu : quint32(value));
        if (line != want)
            wrong << QStringLiteral("%1 %2 (not %3)").arg(c.objectName, QString::fromLatin1(line),
                                                         QString::fromLatin1(want));
    }
    if (!wrong.isEmpty())
        diverge(QStringLiteral("\"Settings saved\" over a file that does not hold the pages"),
                wrong.mid(0, 6).join(QStringLiteral(", ")));
}

void PersonRun::loadStep()
{
    startStep();
    const int pick = m_savedFiles.isEmpty() || m_random.bounded(6) == 0
                         ? -1
                         : int(m_random.bounded(quint32(m_savedFiles.size())));
    const QString what = doLoad(pick, false);
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

QString PersonRun::doLoad(int savedFile, bool midOperation)
{
    MainWindow &window = m_rig.window();
    const Values before = m_pages;
    const bool connectedAtLoad = connected();
    // While an operation holds the marker Load Settings changes nothing.
    const bool holding = midOperation && sessionHeld();
    m_rig.person.fileToOpen = savedFile < 0 ? QString() : m_savedFiles.at(savedFile).path;
    const QString what = savedFile < 0
                             ? QStringLiteral("Load Settings, cancels the file dialog")
                             : QStringLiteral("Load Settings from settings-%1")
                                   .arg(QFileInfo(m_rig.person.fileToOpen).baseName().mid(9));
    actionOf(window, "actionLoad_User_Settings")->trigger();
    m_rig.person.fileToOpen.clear();

    const Values wanted = savedFile < 0 ? before : afterApply(before, m_savedFiles.at(savedFile).pages);
    Values now{};
    readPages(window, &now, nullptr);
    // A file saved from a list with no selection (pages that showed a record never read)
    // holds a number no line can carry; what the pages make of it is left open.
    bool open = false;
    if (savedFile >= 0) {
        for (const PageControl &c : pageControls())
            open = open || m_savedFiles.at(savedFile).pages[size_t(c.entry)] < 0;
    }
    if (holding && now != before)
        diverge(QStringLiteral("Load Settings changed the pages while an operation held the marker"),
                what + QStringLiteral(": ") + differences(now, before).mid(0, 6).join(QStringLiteral(", ")));
    else if (now != wanted && !holding && !open)
        diverge(QStringLiteral("the pages differ from what the rules make of the person's steps"),
                what + QStringLiteral(": ") + differences(now, wanted).join(QStringLiteral(", ")));
    m_pages = now;
    if (m_rig.person.sawStatus(QStringLiteral("Settings File Loaded")))
        count(QStringLiteral("settings files loaded"));
    if (m_pages != before && connectedAtLoad)
        markUnsynced(UnsyncedBy::LoadedFile);
    if (midOperation && m_pages != before)
        m_editedDuringOperation = true;
    return what;
}

} // namespace PersonCampaign
