#pragma once

#include "personinterface.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// A PersonInterface for tests: records everything shown and answers from queues.
// An empty answer queue gives the default button / an empty file name (a cancelled dialog).
class ScriptedPerson : public PersonInterface
{
public:
    struct Box {
        QString kind; // "warning", "information", "critical", "question"
        QString title;
        QString text;
        QString informativeText;
        Buttons buttons;
    };
    struct ProgressReport {
        qint64 done;
        qint64 total;
        ProgressUnit unit;
        QString what;
    };

    QList<Box> boxes;
    QStringList statuses;
    QList<bool> busyChanges;
    QList<ProgressReport> progressReports;
    QStringList lineNotes;
    QStringList fileDialogs; // captions of the file dialogs shown
    QStringList fileDialogStarts; // where each started: a folder, or a proposed file in one
    QQueue<Button> answers;
    QQueue<QString> fileNames;
    // Runs when a box comes up, before it is answered (to act at that moment of a workflow).
    std::function<void(const Box &)> onBox;
    // Runs on each progress report (to act while an operation runs).
    std::function<void(const ProgressReport &)> onProgress;

    Button ask(const Message &m) override;
    QString openFileName(const QString &caption, const QString &, const QString &) override;
    QString saveFileName(const QString &caption, const QString &, const QString &) override;
    void status(const QString &text) override { statuses.append(text); }
    void progress(qint64 done, qint64 total, ProgressUnit unit, const QString &what) override;
    void lineNote(const QString &note) override { lineNotes.append(note); }
    void setBusy(bool busy) override { busyChanges.append(busy); }

    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
};
