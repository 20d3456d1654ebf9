/*
 * Implements SerialPort by running each port action on a SerialPortWorker in a dedicated reader
 * thread through onReader, which blocks until the action returns. Reads come straight from the
 * ReceiveBuffer that the worker fills. The thread starts in the constructor and stops in the
 * destructor only after the worker has released its QSerialPort on that thread.
 */
#include "serialport.h"

#include "linklog.h"
#include "serialportworker.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

SerialPort::SerialPort()
{
    m_thread.setObjectName(QStringLiteral("serial reader"));
    m_worker = new SerialPortWorker(&m_buffer);
    // Moved before the thread starts, so the worker's calls and the QSerialPort it creates in
    // open() run on the reader thread's event loop.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

SerialPort::~SerialPort()
{
    // The QSerialPort must be closed and destroyed on the thread it lives on.
    onReader([this] { m_worker->release(); });
    // Calls quit, then wait: the event loop must have finished before the worker is deleted from
    // this thread.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
    m_worker = nullptr;
}

template <typename F>
auto SerialPort::onReader(F &&fn) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    // Runs the function inline when already on the reader thread, where a blocking queued call
    // would deadlock, or when the thread is not running.
    if (QThread::currentThread() == &m_thread || !m_thread.isRunning())
        return fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(m_worker, std::forward<F>(fn), Qt::BlockingQueuedConnection);
    } else {
        // Value-initialised, so a call that is never delivered yields false, 0 or empty; open()
        // relies on this together with its reached flag.
        R result{};
        QMetaObject::invokeMethod(m_worker, std::forward<F>(fn), Qt::BlockingQueuedConnection,
                                  &result);
        return result;
    }
}

bool SerialPort::open()
{
    const QString name = m_name;
    const qint32 baud = m_baud;
    bool reached = false;
    // Assumes Other until the worker reports, so a call that was dropped still leaves a failure
    // recorded.
    m_openFailure = OpenFailure::Other;
    const bool opened = onReader([this, name, baud, &reached] {
        reached = true;
        return m_worker->open(name, baud);
    });
    // The reader thread serves the QSerialPort from its event loop, and Qt delivers no events
    // to it before a QCoreApplication exists: the call was dropped, not refused by the port.
    if (!reached) {
        qCWarning(lcLink,
                  "Cannot open serial port %s: the serial reader needs a QCoreApplication.",
                  qPrintable(name));
        return false;
    }
    m_openFailure = opened ? OpenFailure::None : m_worker->lastOpenFailure();
    return opened;
}

SerialLine::OpenFailure SerialPort::lastOpenFailure() const
{
    return m_openFailure;
}

void SerialPort::close()
{
    onReader([this] { m_worker->close(); });
}

bool SerialPort::isOpen() const
{
    return m_worker && m_worker->isOpen();
}

qint64 SerialPort::write(const QByteArray &data)
{
    return onReader([this, data] { return m_worker->write(data); });
}

void SerialPort::flush()
{
    onReader([this] { m_worker->flush(); });
}

void SerialPort::discardInput()
{
    onReader([this] { m_worker->discardInput(); });
}

void SerialPort::setBreak(bool on)
{
    onReader([this, on] { m_worker->setBreak(on); });
}

void SerialPort::setDtr(bool on)
{
    onReader([this, on] { m_worker->setDtr(on); });
}

void SerialPort::setRts(bool on)
{
    onReader([this, on] { m_worker->setRts(on); });
}

QString SerialPort::friendlyName(const QString &name, const QString &description, bool isUsb)
{
    static const QRegularExpression usbNode(QStringLiteral("^tty(USB|ACM)\\d+$"));
    const QString usbText = QStringLiteral("USB Serial Port");
    // For example, name ttyUSB0 with description "USB Serial Port" becomes "USB Serial Port
    // (ttyUSB0)", while a description that already contains the name is kept as it is.
    if (description.contains(usbText))
        return description.contains(name) ? description
                                          : QStringLiteral("%1 (%2)").arg(description, name);
    if (isUsb || usbNode.match(name).hasMatch())
        return QStringLiteral("%1 (%2)").arg(usbText, name);
    if (description.isEmpty())
        return name;
    return QStringLiteral("%1 (%2)").arg(description, name);
}

QList<PortEntry> SerialPort::availablePorts()
{
    QList<PortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        ports.append({info.portName(),
                      friendlyName(info.portName(), info.description(),
                                   info.hasVendorIdentifier())});
    }
    return ports;
}
