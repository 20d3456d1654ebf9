#pragma once

#include "progressunit.h"

#include <QFlags>
#include <QString>

// How the workflows talk to the person in front of the tool. The window implements it with
// message boxes, file dialogs, the status bar and a progress bar; markerctl on the console;
// tests with scripted answers. Nothing below the window knows which one it has.
class PersonInterface
{
public:
    enum Button : int {
        NoButton = 0x0,
        Ok = 0x1,
        Cancel = 0x2,
        Yes = 0x4,
        No = 0x8,
        Save = 0x10,
        Discard = 0x20,
        Close = 0x40,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    enum class Icon { Information, Warning, Critical, Question };

    // One modal box: its icon, title, text, an optional informative text under it, the buttons
    // offered and the one Enter picks.
    struct Message
    {
        Icon icon = Icon::Information;
        QString title;
        QString text;
        QString informativeText;
        Buttons buttons = Ok;
        Button defaultButton = Ok;
    };

    virtual ~PersonInterface() = default;

    // Shows the box and returns the button chosen (the default when nobody can answer).
    virtual Button ask(const Message &message) = 0;
    // False when nobody was there to answer the last question and ask() took a button for
    // them: what follows must not be told as the person's choice.
    virtual bool lastQuestionAnswered() const { return true; }

    // File choosers; an empty result means the person cancelled.
    virtual QString openFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;

    // The status bar: the latest text stays until replaced.
    virtual void status(const QString &text) = 0;
    // Long work: done of total units (erase blocks or bytes) of what is being done.
    // done == total ends it; total 0 means the amount is not known.
    virtual void progress(qint64 done, qint64 total, ProgressUnit unit, const QString &what) = 0;
    // How the line is doing while the work goes on, shown with the progress: "noisy line:
    // 256-byte packets, 12 retries" once requests had to be sent again, empty while it is clean
    // (and when new work starts). Front ends without a progress display may ignore it.
    virtual void lineNote(const QString &note) { Q_UNUSED(note); }
    // Work with the marker in progress: conflicting actions are disabled meanwhile.
    virtual void setBusy(bool busy) = 0;

    // The boxes the workflows use, all through ask().
    void warning(const QString &title, const QString &text)
    {
        ask({Icon::Warning, title, text, {}, Ok, Ok});
    }
    void information(const QString &title, const QString &text)
    {
        ask({Icon::Information, title, text, {}, Ok, Ok});
    }
    void critical(const QString &title, const QString &text)
    {
        ask({Icon::Critical, title, text, {}, Ok, Ok});
    }
    Button question(const QString &title, const QString &text, Buttons buttons,
                    Button defaultButton)
    {
        return ask({Icon::Question, title, text, {}, buttons, defaultButton});
    }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PersonInterface::Buttons)
