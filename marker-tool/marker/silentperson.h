#pragma once

#include "personinterface.h"

// Nobody in front of the tool: every box gets its default button, every file dialog is
// cancelled, texts and progress go nowhere. For benchmarks and unattended runs that watch
// results, not texts.
class SilentPerson : public PersonInterface
{
public:
    Button ask(const Message &message) override { return message.defaultButton; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    void status(const QString &) override {}
    void progress(qint64, qint64, ProgressUnit, const QString &) override {}
    void setBusy(bool) override {}
};
