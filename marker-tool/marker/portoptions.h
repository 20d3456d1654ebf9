#pragma once

#include "portentry.h"
#include "writeoptions.h"

#include <QList>
#include <QString>

// The serial ports of this machine, in the system's order, with friendly names.
QList<PortEntry> systemPorts();

// Line rates of the window, as persisted.
struct PortOptions
{
    qint32 bootloadBaudRate = 19200;
    qint32 applicationBaudRate = 19200;
};

// What the Options dialog hands back.
struct PortChoice
{
    QString portName; // empty when no port was selected
    qint32 applicationBaudRate = 1200;
    qint32 bootloadBaudRate = 1200;
    WriteOptions writeOptions;
};

// The Options dialog without its widgets: the port and rate lists, what is selected in them,
// the write options, and the automatic port selection. The dialog binds its controls to one
// of these; Connect runs the automatic selection on one without showing anything.
class OptionsSelection
{
public:
    explicit OptionsSelection(QList<PortEntry> ports);

    // The 30 rates both lists offer, in order.
    static const QList<qint32> &baudRates();
    // "115200 bps".
    static QString baudRateText(qint32 rate);

    const QList<PortEntry> &ports() const { return m_ports; }

    // Select the first item whose value equals the argument, item 0 when none does (no item
    // when the port list is empty).
    void selectPort(const QString &portName);
    // A port the person named (--port) or chose before that the system does not list (a
    // pseudo-terminal, an adapter unplugged for now) becomes an entry of its own at the end,
    // so that the dialog shows it and OK keeps it. False when it is listed already or empty.
    bool addUnlistedPort(const QString &portName);
    void selectApplicationBaudRate(qint32 rate);
    void selectBootloadBaudRate(qint32 rate);
    void setWriteOptions(const WriteOptions &options) { m_writeOptions = options; }

    // Tries the first ten ports in turn and stops at the first whose description contains
    // "USB serial port" in any letter case; without one the selection stays where the last
    // attempt put it (the tenth port, or none with fewer than ten).
    void autoSelectPort();

    // Indexes into ports() and baudRates(); a port index out of range means no port, a rate
    // index out of range is ignored.
    int portIndex() const { return m_portIndex; }
    void setPortIndex(int index);
    int applicationBaudIndex() const { return m_applicationBaudIndex; }
    void setApplicationBaudIndex(int index);
    int bootloadBaudIndex() const { return m_bootloadBaudIndex; }
    void setBootloadBaudIndex(int index);
    const WriteOptions &writeOptions() const { return m_writeOptions; }
    void setWriteEeprom(bool on) { m_writeOptions.writeEeprom = on; }

    // The values as OK captures them.
    PortChoice capture() const;

private:
    QList<PortEntry> m_ports;
    int m_portIndex = -1;
    int m_applicationBaudIndex = 0;
    int m_bootloadBaudIndex = 0;
    WriteOptions m_writeOptions;
};
