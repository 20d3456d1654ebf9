#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what the program logs (debug of the given categories included), so tests can count
// its diagnostics. One at a time.
class LogCapture
{
public:
    explicit LogCapture(const QString &rules = QStringLiteral("tessary.link.debug=true"));
    ~LogCapture();

    int count(const QString &prefix) const;

    QStringList texts;

private:
    QtMessageHandler m_previous = nullptr;
};
