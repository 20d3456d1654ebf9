#pragma once

#include "personinterface.h"

#include <functional>

class MainWindow;
class QProgressBar;
class QPushButton;

// The person in front of the window: questions as message boxes, file dialogs, the status bar,
// a progress bar with a Cancel button in the status bar, and the window's busy state.
//
// A test hands it a scripted person: questions and file dialogs then go to that one instead of
// modal boxes, and everything shown is reported to it as well, while the window itself still
// shows status, progress and busy as it would for a person.
class WindowPerson : public PersonInterface
{
public:
    explicit WindowPerson(MainWindow &window, PersonInterface *answers = nullptr);

    // What Cancel beside the progress bar does (asks the running operation to stop).
    void setCancelHandler(std::function<void()> cancel) { m_cancel = std::move(cancel); }

    Button ask(const Message &message) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    void status(const QString &text) override;
    void progress(qint64 done, qint64 total, ProgressUnit unit, const QString &what) override;
    void lineNote(const QString &note) override;
    void setBusy(bool busy) override;

    QProgressBar *progressBar() const { return m_progressBar; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    MainWindow &m_window;
    PersonInterface *m_answers;
    QProgressBar *m_progressBar;
    QPushButton *m_cancelButton;
    std::function<void()> m_cancel;
};
