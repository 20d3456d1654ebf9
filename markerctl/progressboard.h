#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

// A name from the command line or the system as it may go to a terminal: control characters
// (an escape sequence hidden in a port name) shown as '?'.
QString printableName(QString name);

// Several markers' progress on one terminal: one line per marker at the bottom, redrawn in
// place, with the markers' messages scrolling above it. Each marker's console writes to its
// own sink(); a bar ('\r' and no line feed) becomes that marker's line, whole lines become
// messages. Safe to use from the markers' threads.
class ProgressBoard
{
public:
    ProgressBoard(const QStringList &ports, std::function<void(const QString &)> write);

    // Where marker index's console writes.
    std::function<void(const QString &)> sink(int index);

private:
    void take(int index, QString &pending, const QString &text);
    void message(int index, const QString &line);
    void setLine(int index, const QString &bar);
    // Lines are drawn below the cursor; with drawn, the cursor first goes back over them.
    QString board() const;

    QMutex m_mutex;
    QStringList m_ports;
    QStringList m_lines;
    std::function<void(const QString &)> m_write;
    bool m_drawn = false;
};
