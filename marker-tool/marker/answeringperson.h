#pragma once

#include "personinterface.h"

#include <functional>

// Nobody in front of the tool, and nothing may wait for one (the command line's --yes): every
// box is answered at once and its title and text are written out instead of shown. A box
// answers with its default button; the boxes that name none get the answer that finishes the
// command without losing the marker's or the person's data (answerFor). File questions get no
// answer, as if cancelled. Status texts are written out too, so a failure can be read
// afterwards; progress and busy go nowhere.
class AnsweringPerson : public PersonInterface
{
public:
    // Where the texts go; default: standard error.
    explicit AnsweringPerson(std::function<void(const QString &)> write = {});

    // The answer to a box, without writing anything.
    static Button answerFor(const Message &message);

    Button ask(const Message &message) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    void status(const QString &text) override;
    void progress(qint64, qint64, ProgressUnit, const QString &) override {}
    void setBusy(bool) override {}

private:
    std::function<void(const QString &)> m_write;
};
