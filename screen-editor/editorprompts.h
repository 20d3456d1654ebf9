#pragma once

#include "screenpicture.h"

#include <QImage>
#include <QString>

#include <optional>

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

    // Something went wrong and nothing was changed; the person only needs to know.
    virtual void warn(QWidget *parent, const QString &title, const QString &text) = 0;
    // A risky step: true only when the person chooses `goAhead`; the safe answer is the default.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text,
                         const QString &goAhead) = 0;
    // How to make `picture` one bit deep, with a live preview; nothing when cancelled.
    virtual std::optional<ScreenPicture::Conversion>
    choosePictureConversion(QWidget *parent, const QImage &picture,
                            const ScreenPicture::Conversion &initial) = 0;
    // How many times larger than the display to export; nothing when cancelled.
    virtual std::optional<int> chooseExportScale(QWidget *parent, int initial, int maximum) = 0;
};
