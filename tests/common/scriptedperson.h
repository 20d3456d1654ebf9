#pragma once

#include "personinterface.h"

#include <QList>
#include <QQueue>
#include <QString>

// A PersonInterface for tests: records everything shown and answers from queues.
// An empty answer queue gives the default button / an empty file name (a cancelled dialog).
class ScriptedPerson : public PersonInterface
{
public:
    struct Box {
        QString kind; // "warning", "information", "question"
        QString title;
        QString text;
    };

    QList<Box> boxes;
    QStringList statuses;
    QList<bool> busyChanges;
    QStringList fileDialogs; // captions of the file dialogs shown
    QQueue<Button> answers;
    QQueue<QString> fileNames;

    void warning(const QString &title, const QString &text) override
    {
        boxes.append({QStringLiteral("warning"), title, text});
    }
    void information(const QString &title, const QString &text) override
    {
        boxes.append({QStringLiteral("information"), title, text});
    }
    Button question(const QString &title, const QString &text, int, Button defaultButton) override
    {
        boxes.append({QStringLiteral("question"), title, text});
        return answers.isEmpty() ? defaultButton : answers.dequeue();
    }
    QString openFileName(const QString &caption, const QString &, const QString &) override
    {
        fileDialogs.append(caption);
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    QString saveFileName(const QString &caption, const QString &, const QString &) override
    {
        fileDialogs.append(caption);
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    void status(const QString &text) override { statuses.append(text); }
    void setBusy(bool busy) override { busyChanges.append(busy); }

    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
};
