#pragma once

#include "personinterface.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The person in front of the window: answers each box and file dialog as the step at hand has
// decided, and keeps everything the window said during the step (boxes and status texts), which
// the oracle then holds against what the marker holds.
class PersonAtTool : public PersonInterface
{
public:
    struct Box
    {
        Icon icon;
        QString title;
        QString text; // the text and the informative text
    };

    // What the step decided. A box whose title has no answer gets its default button (the
    // first button offered when it has none); a file dialog without a file is cancelled.
    QHash<QString, Button> answers;
    QString fileToOpen;
    QString fileToSave;

    // What the window said since the step began.
    QList<Box> boxes;
    QStringList statuses;

    // A new step: nothing decided, nothing said.
    void newStep();
    bool sawBox(const QString &title) const;
    bool sawStatus(const QString &text) const;
    // Everything said, one line, for the step log.
    QString said() const;

    Button ask(const Message &m) override;
    QString openFileName(const QString &caption, const QString &, const QString &) override;
    QString saveFileName(const QString &caption, const QString &, const QString &) override;
    void status(const QString &text) override { statuses.append(text); }
    void progress(qint64, qint64, ProgressUnit, const QString &) override {}
    void setBusy(bool) override {}
};
