#pragma once

#include "silentperson.h"

#include <QStringList>

// Nobody in front of the tool, but what it said is kept: a connect that succeeds but warns of
// an unknown device is loud, and a failure's last status text tells what failed.
class WatchingPerson : public SilentPerson
{
public:
    QStringList warnings;
    QString lastStatus;

    Button ask(const Message &m) override
    {
        if (m.icon == Icon::Warning || m.icon == Icon::Critical)
            warnings << m.title + QStringLiteral(": ") + m.text;
        return m.defaultButton;
    }
    void status(const QString &text) override { lastStatus = text; }
};
