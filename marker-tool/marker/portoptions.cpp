#include "portoptions.h"

#include "ratenegotiation.h"
#include "serialport.h"

#include <algorithm>

QList<PortEntry> systemPorts()
{
    return SerialPort::availablePorts();
}

OptionsSelection::OptionsSelection(QList<PortEntry> ports)
    : m_ports(std::move(ports))
{
}

const QList<qint32> &OptionsSelection::baudRates()
{
    static const QList<qint32> rates = {
        1200,    2400,    4800,    9600,    19200,   38400,   57600,   115200,
        230400,  250000,  460800,  500000,  614400,  750000,  921600,  1000000,
        1142857, 1200000, 1228800, 1263158, 1333333, 1411765, 1500000, 1714285,
        2000000, 2400000, 2457600, 3000000, 4000000, 6000000,
    };
    return rates;
}

QString OptionsSelection::baudRateText(qint32 rate)
{
    return QStringLiteral("%1 bps").arg(rate);
}

const QList<qint32> &OptionsSelection::bootloadBaudItems()
{
    static const QList<qint32> items = QList<qint32>{AutomaticBaud} + baudRates();
    return items;
}

QString OptionsSelection::bootloadItemText(qint32 item)
{
    return item == AutomaticBaud ? QStringLiteral("Automatic (fastest the line holds)")
                                 : baudRateText(item);
}

// Item 0 stands in for a value the list does not hold, so a persisted rate that was never
// offered still leaves a valid selection behind.
static int firstIndexOf(const QList<qint32> &rates, qint32 rate)
{
    return std::max<int>(0, int(rates.indexOf(rate)));
}

void OptionsSelection::selectPort(const QString &portName)
{
    if (m_ports.isEmpty()) {
        m_portIndex = -1;
        return;
    }
    m_portIndex = 0;
    for (int i = 0; i < m_ports.size(); ++i) {
        if (m_ports[i].portName == portName) {
            m_portIndex = i;
            return;
        }
    }
}

bool OptionsSelection::addUnlistedPort(const QString &portName)
{
    if (portName.isEmpty())
        return false;
    for (const PortEntry &port : m_ports) {
        if (port.portName == portName)
            return false;
    }
    m_ports.append({portName, QStringLiteral("%1 (not in the system's list)").arg(portName)});
    return true;
}

void OptionsSelection::selectApplicationBaudRate(qint32 rate)
{
    m_applicationBaudIndex = firstIndexOf(baudRates(), rate);
}

void OptionsSelection::selectBootloadBaudRate(qint32 rate)
{
    m_bootloadBaudIndex = firstIndexOf(bootloadBaudItems(), rate);
}

void OptionsSelection::setApplicationBaudIndex(int index)
{
    if (index >= 0 && index < baudRates().size())
        m_applicationBaudIndex = index;
}

void OptionsSelection::setBootloadBaudIndex(int index)
{
    if (index >= 0 && index < bootloadBaudItems().size())
        m_bootloadBaudIndex = index;
}

void OptionsSelection::setPortIndex(int index)
{
    m_portIndex = (index >= 0 && index < m_ports.size()) ? index : -1;
}

void OptionsSelection::autoSelectPort()
{
    // Only the first ten ports are looked at: the marker's cable is expected among the low
    // port numbers, and a long list of virtual ports must not make the search wander. Each
    // attempt moves the selection, so a search without a match ends on the last port tried.
    static const QString usbText = QStringLiteral("USB serial port");
    const int tries = std::min<int>(10, int(m_ports.size()));
    m_portIndex = -1;
    for (int i = 0; i < tries; ++i) {
        m_portIndex = i;
        if (m_ports[i].description.contains(usbText, Qt::CaseInsensitive))
            return;
    }
    if (m_ports.size() < 10)
        m_portIndex = -1;
}

PortChoice OptionsSelection::capture() const
{
    PortChoice choice;
    if (m_portIndex >= 0 && m_portIndex < m_ports.size())
        choice.portName = m_ports[m_portIndex].portName;
    choice.applicationBaudRate = baudRates().at(m_applicationBaudIndex);
    const qint32 bootload = bootloadBaudItems().at(m_bootloadBaudIndex);
    choice.automaticBootloadBaud = bootload == AutomaticBaud;
    choice.bootloadBaudRate = choice.automaticBootloadBaud ? RateNegotiation::StartRate : bootload;
    choice.writeOptions = m_writeOptions;
    return choice;
}
