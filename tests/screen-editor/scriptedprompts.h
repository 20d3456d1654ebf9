#pragma once

#include "editorprompts.h"

#include <QQueue>
#include <QString>
#include <QStringList>

// Answers the editor's prompts from queues and records what was asked. An empty queue
// answers Cancel, or an empty file name (a cancelled dialog).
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
    QQueue<QString> fileNames;
    QList<Box> questions;
    QList<Dialog> saveDialogs;
    QList<Dialog> openDialogs;
    QList<Box> aboutBoxes;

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
};
