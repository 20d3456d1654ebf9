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
    // The rate connects run at: the fixed rate chosen, or under Automatic the rate the last
    // connect started at and then settled on.
    qint32 bootloadBaudRate = 19200;
    qint32 applicationBaudRate = 19200;
    // Automatic: the fastest rate the line holds, negotiated after each connect. Off: a fixed
    // bootloadBaudRate. The window and markerctl choose Automatic unless told otherwise.
    bool automaticBootloadBaud = false;
};

// What the Options dialog hands back.
struct PortChoice
{
    QString portName; // empty when no port was selected
    qint32 applicationBaudRate = 1200;
    // The fixed rate chosen; the rate a connect starts at under Automatic.
    qint32 bootloadBaudRate = 1200;
    WriteOptions writeOptions;
    bool automaticBootloadBaud = false;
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
    // The bootloader list: Automatic first (this value), then the 30 rates.
    static constexpr qint32 AutomaticBaud = 0;
    static const QList<qint32> &bootloadBaudItems();
    // "Automatic (fastest the line holds)" for AutomaticBaud, else baudRateText().
    static QString bootloadItemText(qint32 item);

    const QList<PortEntry> &ports() const { return m_ports; }

    // Select the first item whose value equals the argument, item 0 when none does (no item
    // when the port list is empty).
    void selectPort(const QString &portName);
    // A port the person named (--port) or chose before that the system does not list (a
    // pseudo-terminal, an adapter unplugged for now) becomes an entry of its own at the end,
    // so that the dialog shows it and OK keeps it. False when it is listed already or empty.
    bool addUnlistedPort(const QString &portName);
    void selectApplicationBaudRate(qint32 rate);
    // AutomaticBaud, or a fixed rate; a rate the list does not hold selects Automatic.
    void selectBootloadBaudRate(qint32 rate);
    void setWriteOptions(const WriteOptions &options) { m_writeOptions = options; }

    // Tries the first ten ports in turn and stops at the first whose description contains
    // "USB serial port" in any letter case; without one the selection stays where the last
    // attempt put it (the tenth port, or none with fewer than ten).
    void autoSelectPort();

    // Indexes into ports(), baudRates() (application) and bootloadBaudItems(); a port index
    // out of range means no port, a rate index out of range is ignored.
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
