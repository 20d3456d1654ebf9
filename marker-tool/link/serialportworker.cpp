#include "serialportworker.h"

#include "linklog.h"
#include "receivebuffer.h"
#include "serialportdrain.h"

#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// Qt reports a port another program holds (its lock file, or the system's exclusive use) as a
// permission error, the same as a device this user may not open. Which it was decides what the
// person must do: close the other program, or join the device's group.
bool portHeldElsewhere(const QSerialPort *port)
{
#ifdef Q_OS_WIN
    // A COM port belongs to one program at a time; "access denied" means another has it.
    Q_UNUSED(port);
    return true;
#else
    QString location = QSerialPortInfo(*port).systemLocation();
    if (location.isEmpty())
        location = port->portName();
    if (!location.startsWith(u'/'))
        location.prepend(QStringLiteral("/dev/"));
    return ::access(QFile::encodeName(location).constData(), R_OK | W_OK) == 0;
#endif
}

} // namespace

SerialPortWorker::SerialPortWorker(ReceiveBuffer *buffer)
    : m_buffer(buffer)
{
}

SerialPortWorker::~SerialPortWorker()
{
    close();
}

bool SerialPortWorker::open(const QString &name, qint32 baud)
{
    if (!m_port) {
        m_port = new QSerialPort(this);
        connect(m_port, &QSerialPort::readyRead, this, &SerialPortWorker::drain);
        connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            // An adapter pulled out of the socket: the port is gone, report it closed.
            if (e == QSerialPort::ResourceError && m_port->isOpen()) {
                qCWarning(lcLink, "Serial port lost: %s", qPrintable(m_port->errorString()));
                close();
            }
        });
    }
    m_port->setPortName(name);
    m_port->setBaudRate(baud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_buffer->clear();
    m_modemLineWarned = false;
    m_openFailure = SerialLine::OpenFailure::None;
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_openFailure = m_port->error() != QSerialPort::PermissionError
            ? SerialLine::OpenFailure::Other
            : portHeldElsewhere(m_port) ? SerialLine::OpenFailure::InUse
                                        : SerialLine::OpenFailure::AccessDenied;
        qCWarning(lcLink, "Cannot open serial port %s: %s", qPrintable(name),
                  qPrintable(m_port->errorString()));
        return false;
    }
    m_open = true;
    return true;
}

void SerialPortWorker::close()
{
    if (m_port && m_port->isOpen())
        m_port->close();
    m_open = false;
}

void SerialPortWorker::release()
{
    close();
    delete m_port;
    m_port = nullptr;
}

qint64 SerialPortWorker::write(const QByteArray &data)
{
    if (!m_port || !m_port->isOpen())
        return -1;
    const qint64 taken = m_port->write(data);
    // Hand the bytes to the system now instead of at the next event-loop turn.
    m_port->flush();
    return taken;
}

void SerialPortWorker::flush()
{
    if (!m_port || !m_port->isOpen())
        return;
    while (m_port->bytesToWrite() > 0 && m_port->waitForBytesWritten(100)) {
    }
    if (!drainSystemOutput(*m_port))
        qCWarning(lcLink, "Cannot drain the output of %s", qPrintable(m_port->portName()));
}

void SerialPortWorker::discardInput()
{
    // Qt's and the system's buffers first: nothing of theirs may reach ours afterwards.
    if (m_port && m_port->isOpen())
        m_port->clear(QSerialPort::Input);
    m_buffer->clear();
}

void SerialPortWorker::setBreak(bool on)
{
    if (m_port && m_port->isOpen() && !m_port->setBreakEnabled(on))
        qCWarning(lcLink, "Cannot set BREAK: %s", qPrintable(m_port->errorString()));
}

void SerialPortWorker::setDtr(bool on)
{
    if (m_port && m_port->isOpen() && !m_port->setDataTerminalReady(on))
        modemLineRefused("DTR");
}

void SerialPortWorker::setRts(bool on)
{
    if (m_port && m_port->isOpen() && !m_port->setRequestToSend(on))
        modemLineRefused("RTS");
}

void SerialPortWorker::modemLineRefused(const char *line)
{
    // A pseudo-terminal has no modem lines; the link still works without reset control.
    if (!m_modemLineWarned)
        qCWarning(lcLink, "Port %s refuses %s (%s); carrying on without modem lines.",
                  qPrintable(m_port->portName()), line, qPrintable(m_port->errorString()));
    m_modemLineWarned = true;
    m_port->clearError();
}

void SerialPortWorker::drain()
{
    const QByteArray data = m_port->readAll();
    const qsizetype dropped = m_buffer->append(data);
    if (dropped > 0)
        qCWarning(lcLink, "Receive buffer full, dropped %lld bytes.", qint64(dropped));
}
