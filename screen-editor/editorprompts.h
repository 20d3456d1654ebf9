#pragma once

#include <QString>

class QWidget;

// Every modal question, file dialog and notice the editor window shows passes through
// here, so tests can answer with a script instead of a person.
class EditorPrompts
{
public:
    enum class SaveChoice { Save, Discard, Cancel };

    virtual ~EditorPrompts() = default;

    virtual SaveChoice askToSave(QWidget *parent, const QString &title, const QString &text) = 0;
    // An empty result means the person cancelled the dialog.
    virtual QString saveFileName(QWidget *parent, const QString &caption,
                                 const QString &proposedPath, const QString &filter) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption,
                                 const QString &startDirectory, const QString &filter) = 0;
    virtual void about(QWidget *parent, const QString &title, const QString &text) = 0;
};
