/*
 * Each override appends what it was asked to a list, then dequeues its answer. A test therefore
 * fills the queues in the order the editor will ask, triggers the action, and reads the lists
 * afterwards. Answers are consumed and never put back.
 */
#pragma once

#include "editorprompts.h"

#include <QQueue>
#include <QString>
#include <QStringList>

// Answers the editor's prompts from queues and records what was asked. An empty queue
// answers Cancel, an empty file name (a cancelled dialog), or the safe "no".
class ScriptedPrompts : public EditorPrompts
{
public:
    struct Dialog {
        QString caption;
        QString path;
        QString filter;
    };
    struct Box {
        QString title;
        QString text;
    };

    QQueue<SaveChoice> saveChoices;
    // Shared by saveFileName and openFileName, so a test that both saves and opens must enqueue
    // the names in the order the two dialogs come up.
    QQueue<QString> fileNames;
    QQueue<bool> confirmations;
    QQueue<ScreenPicture::Conversion> conversions;
    // Read only by chooseExportScale, which, unlike the other prompts, records nothing of what it
    // was asked.
    QQueue<int> exportScales;
    QList<Box> questions;
    QList<Dialog> saveDialogs;
    QList<Dialog> openDialogs;
    QList<Box> aboutBoxes;
    QList<Box> warnings;
    QList<Box> confirmBoxes;
    QList<ScreenPicture::Conversion> offeredConversions;

    SaveChoice askToSave(QWidget *, const QString &title, const QString &text) override
    {
        questions.append({title, text});
        return saveChoices.isEmpty() ? SaveChoice::Cancel : saveChoices.dequeue();
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &proposedPath,
                         const QString &filter) override
    {
        saveDialogs.append({caption, proposedPath, filter});
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    QString openFileName(QWidget *, const QString &caption, const QString &startDirectory,
                         const QString &filter) override
    {
        openDialogs.append({caption, startDirectory, filter});
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    void about(QWidget *, const QString &title, const QString &text) override
    {
        aboutBoxes.append({title, text});
    }
    void warn(QWidget *, const QString &title, const QString &text) override
    {
        warnings.append({title, text});
    }
    bool confirm(QWidget *, const QString &title, const QString &text, const QString &) override
    {
        confirmBoxes.append({title, text});
        // An enqueued false is dequeued and answers no, just as an empty queue does; the fourth
        // argument plays no part.
        return !confirmations.isEmpty() && confirmations.dequeue();
    }
    std::optional<ScreenPicture::Conversion>
    choosePictureConversion(QWidget *, const QImage &,
                            const ScreenPicture::Conversion &initial) override
    {
        // Recorded before the queue is checked, so the offered conversion is kept even when the
        // empty queue makes the dialog count as cancelled.
        offeredConversions.append(initial);
        if (conversions.isEmpty())
            return std::nullopt;
        ScreenPicture::Conversion chosen = conversions.dequeue();
        chosen.mounting = initial.mounting; // the dialog keeps the window's orientation
        return chosen;
    }
    std::optional<int> chooseExportScale(QWidget *, int, int) override
    {
        if (exportScales.isEmpty())
            return std::nullopt;
        return exportScales.dequeue();
    }
};
