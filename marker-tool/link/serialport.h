#pragma once

#include "portentry.h"
#include "receivebuffer.h"
#include "serialline.h"

#include <QList>
#include <QMetaObject>
#include <QThread>

#include <type_traits>

class SerialPortWorker;

// A real serial port. A reader thread owns the QSerialPort and collects received bytes into a
// buffer; the link reads from the buffer, and writes and line changes are handed to the
// reader thread and waited for. The reader thread needs a QCoreApplication (Qt delivers its
// events only then); without one, open() fails with a warning that says so.
class SerialPort : public SerialLine
{
public:
    SerialPort();
    ~SerialPort() override;

    void setPortName(const QString &name) override { m_name = name; }
    QString portName() const override { return m_name; }
    void setBaudRate(qint32 baud) override { m_baud = baud; }
    qint32 baudRate() const override { return m_baud; }

    bool open() override;
    void close() override;
    bool isOpen() const override;
    OpenFailure lastOpenFailure() const override;

    qint64 bytesAvailable() override { return m_buffer.size(); }
    QByteArray read(qint64 n) override { return m_buffer.read(n, m_readTimeoutMs); }
    bool peek(char *byte) override { return m_buffer.peek(byte); }
    qint64 write(const QByteArray &data) override;
    void discardInput() override;
    void flush() override;

    void setBreak(bool on) override;
    void setDtr(bool on) override;
    void setRts(bool on) override;

    bool waitForReadyRead(int ms) override { return m_buffer.waitForData(ms); }

    void setReadTimeoutMs(int ms) override { m_readTimeoutMs = ms; }
    int readTimeoutMs() const override { return m_readTimeoutMs; }

    // The ports of this machine, in the system's order, each described by its friendly name.
    static QList<PortEntry> availablePorts();
    // Systems other than Windows do not call USB adapters "USB Serial Port"; name them so,
    // so that the automatic port selection finds them everywhere.
    static QString friendlyName(const QString &name, const QString &description, bool isUsb);

private:
    template <typename F>
    auto onReader(F &&fn) -> std::invoke_result_t<F>;

    QString m_name;
    qint32 m_baud = 9600;
    int m_readTimeoutMs = 500;
    ReceiveBuffer m_buffer;
    QThread m_thread;
    SerialPortWorker *m_worker = nullptr;
    OpenFailure m_openFailure = OpenFailure::None;
};
