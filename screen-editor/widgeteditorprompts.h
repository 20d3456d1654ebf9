/*
 * Declares the implementation of EditorPrompts that shows real dialogs. It uses message boxes for
 * questions, warnings and the about text, the platform's file dialogs for names, an integer input
 * dialog for the export scale, and PictureImportDialog for the picture conversion. Each override
 * blocks until the person answers.
 */
#pragma once

#include "editorprompts.h"

// The prompts a person sees: message boxes and the platform's file dialogs.
class WidgetEditorPrompts : public EditorPrompts
{
public:
    SaveChoice askToSave(QWidget *parent, const QString &title, const QString &text) override;
    QString saveFileName(QWidget *parent, const QString &caption,
                         const QString &proposedPath, const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &caption,
                         const QString &startDirectory, const QString &filter) override;
    void about(QWidget *parent, const QString &title, const QString &text) override;
    void warn(QWidget *parent, const QString &title, const QString &text) override;
    bool confirm(QWidget *parent, const QString &title, const QString &text,
                 const QString &goAhead) override;
    std::optional<ScreenPicture::Conversion>
    choosePictureConversion(QWidget *parent, const QImage &picture,
                            const ScreenPicture::Conversion &initial) override;
    std::optional<int> chooseExportScale(QWidget *parent, int initial, int maximum) override;
};
