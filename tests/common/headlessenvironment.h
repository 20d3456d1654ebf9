#pragma once

#include <QProcessEnvironment>
#include <QString>

// This process's environment with no display in it, as a script, a service or a login without
// a desktop runs a program; QT_QPA_PLATFORM only when platform names one.
inline QProcessEnvironment environmentWithoutDisplay(const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return environment;
}
