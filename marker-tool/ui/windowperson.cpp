/*
 * Backs the person interface with the main window: questions become message boxes, file prompts
 * file dialogs, status goes to the status bar, and progress drives a per-mille bar with a Cancel
 * button that the constructor adds to the status bar. With a scripted answers object, questions
 * and file prompts go only to it, while status, progress, line notes and busy state update the
 * window first and are then passed on to it. One table of button pairs translates between the
 * interface's buttons and the message box's in both directions.
 */
#include "windowperson.h"

#include "mainwindow.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace {

// A value outside the four cases falls through the switch to NoIcon.
QMessageBox::Icon boxIcon(PersonInterface::Icon icon)
{
    switch (icon) {
    case PersonInterface::Icon::Information: return QMessageBox::Information;
    case PersonInterface::Icon::Warning: return QMessageBox::Warning;
    case PersonInterface::Icon::Critical: return QMessageBox::Critical;
    case PersonInterface::Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

struct ButtonPair
{
    PersonInterface::Button ours;
    QMessageBox::StandardButton box;
};
// Serves all three translations below; a button missing from it maps to NoButton in either
// direction.
constexpr ButtonPair buttonPairs[] = {
    {PersonInterface::Ok, QMessageBox::Ok},       {PersonInterface::Cancel, QMessageBox::Cancel},
    {PersonInterface::Yes, QMessageBox::Yes},     {PersonInterface::No, QMessageBox::No},
    {PersonInterface::Save, QMessageBox::Save},   {PersonInterface::Discard, QMessageBox::Discard},
    {PersonInterface::Close, QMessageBox::Close},
};

QMessageBox::StandardButtons boxButtons(PersonInterface::Buttons buttons)
{
    QMessageBox::StandardButtons out;
    // Each of the seven flags set in buttons adds its box counterpart; any other bit is dropped.
    for (const ButtonPair &pair : buttonPairs) {
        if (buttons.testFlag(pair.ours))
            out |= pair.box;
    }
    return out;
}

QMessageBox::StandardButton boxButton(PersonInterface::Button button)
{
    for (const ButtonPair &pair : buttonPairs) {
        if (pair.ours == button)
            return pair.box;
    }
    return QMessageBox::NoButton;
}

// exec() returns the pressed standard button as an int, so it is matched against the table's box
// values.
PersonInterface::Button ourButton(int box)
{
    for (const ButtonPair &pair : buttonPairs) {
        if (pair.box == box)
            return pair.ours;
    }
    return PersonInterface::NoButton;
}

} // namespace

WindowPerson::WindowPerson(MainWindow &window, PersonInterface *answers)
    : m_window(window)
    , m_answers(answers)
    , m_progressBar(new QProgressBar)
    , m_cancelButton(new QPushButton(QObject::tr("Cancel")))
{
    m_progressBar->setObjectName(QStringLiteral("operationProgressBar"));
    m_progressBar->setMaximumWidth(160);
    // Per mille, so byte counts of any size map into the bar's int range.
    m_progressBar->setRange(0, 1000);
    m_cancelButton->setObjectName(QStringLiteral("operationCancelButton"));
    // The button is the lambda's context, so the connection ends with it; with no handler set, a
    // click does nothing.
    QObject::connect(m_cancelButton, &QPushButton::clicked, m_cancelButton, [this] {
        if (m_cancel)
            m_cancel();
    });
    window.statusBar()->addPermanentWidget(m_progressBar);
    window.statusBar()->addPermanentWidget(m_cancelButton);
    // Both stay hidden until progress reports a running operation.
    m_progressBar->hide();
    m_cancelButton->hide();
}

PersonInterface::Button WindowPerson::ask(const Message &message)
{
    if (m_answers)
        return m_answers->ask(message);
    QMessageBox box(boxIcon(message.icon), message.title, message.text, boxButtons(message.buttons),
                    &m_window);
    box.setInformativeText(message.informativeText);
    // Only an explicit default is set; otherwise the box chooses its own.
    if (message.defaultButton != NoButton)
        box.setDefaultButton(boxButton(message.defaultButton));
    return ourButton(box.exec());
}

QString WindowPerson::openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    if (m_answers)
        return m_answers->openFileName(caption, dir, filter);
    return QFileDialog::getOpenFileName(&m_window, caption, dir, filter);
}

QString WindowPerson::saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    if (m_answers)
        return m_answers->saveFileName(caption, dir, filter);
    return QFileDialog::getSaveFileName(&m_window, caption, dir, filter);
}

void WindowPerson::status(const QString &text)
{
    m_window.statusBar()->showMessage(text);
    if (m_answers)
        m_answers->status(text);
}

void WindowPerson::progress(qint64 done, qint64 total, ProgressUnit unit, const QString &what)
{
    // Running means done short of total, or work reported against an unknown total (0); done equal
    // to total, or 0 of 0, hides the bar and Cancel.
    const bool running = done < total || (total == 0 && done > 0);
    if (running) {
        // Per mille: a count of bytes may not fit the bar's int.
        m_progressBar->setMaximum(total > 0 ? 1000 : 0);
        // Computed in qint64 before the cast: 512 done of 2048 gives 512000 / 2048 = 250, shown as
        // 25%.
        m_progressBar->setValue(total > 0 ? int(done * 1000 / total) : 0);
        m_progressBar->setToolTip(what);
    }
    m_progressBar->setVisible(running);
    m_cancelButton->setVisible(running);
    if (m_answers)
        m_answers->progress(done, total, unit, what);
}

void WindowPerson::lineNote(const QString &note)
{
    // On a noisy line the bar says how the requests are sized and how often they were sent
    // again; it widens to hold that.
    m_progressBar->setFormat(note.isEmpty() ? QStringLiteral("%p%")
                                            : QStringLiteral("%p%  ") + note);
    // Back to its normal width once the note is cleared.
    m_progressBar->setMaximumWidth(note.isEmpty() ? 160 : 420);
    if (m_answers)
        m_answers->lineNote(note);
}

void WindowPerson::setBusy(bool busy)
{
    // An operation that ended early (an abort, a failure) never reports its last step.
    if (!busy) {
        m_progressBar->hide();
        m_cancelButton->hide();
    }
    m_window.setBusy(busy);
    if (m_answers)
        m_answers->setBusy(busy);
}
