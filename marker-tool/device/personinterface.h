#pragma once

#include <QString>

// How the tool's logic talks to the person in front of it. The window implements it with
// message boxes, file dialogs and the status bar; tests with scripted answers; a headless
// program on the console. Nothing below the window knows which one it has.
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
    };

    virtual ~PersonInterface() = default;

    // A modal box with one OK button.
    virtual void warning(const QString &title, const QString &text) = 0;
    virtual void information(const QString &title, const QString &text) = 0;
    // A question with the given buttons (OR of Button); returns the one chosen.
    virtual Button question(const QString &title, const QString &text, int buttons,
                            Button defaultButton) = 0;
    // File choosers; an empty result means the person cancelled.
    virtual QString openFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    // The status bar: the latest text stays until replaced.
    virtual void status(const QString &text) = 0;
    // Long work in progress: conflicting actions are disabled meanwhile.
    virtual void setBusy(bool busy) = 0;
};
