#pragma once

#include "serialline.h"

#include <QObject>
#include <QString>

#include <atomic>

class QSerialPort;
class ReceiveBuffer;

// Lives on the reader thread and owns the QSerialPort there: drains every arrival into the
// receive buffer so bytes keep coming in while the GUI thread is busy. SerialPort calls its
// members on that thread only.
class SerialPortWorker : public QObject
{
    Q_OBJECT
public:
    explicit SerialPortWorker(ReceiveBuffer *buffer);
    ~SerialPortWorker() override;

    bool open(const QString &name, qint32 baud);
    void close();
    // Closes and destroys the QSerialPort; called on the reader thread before it stops.
    void release();
    bool isOpen() const { return m_open.load(); }
    // Why the last open() failed.
    SerialLine::OpenFailure lastOpenFailure() const { return m_openFailure.load(); }
    qint64 write(const QByteArray &data);
    // Waits until Qt and the system have sent everything written.
    void flush();
    // Drops received bytes everywhere: the system's, Qt's and our buffer.
    void discardInput();
    void setBreak(bool on);
    void setDtr(bool on);
    void setRts(bool on);

private:
    void drain();
    void modemLineRefused(const char *line);

    ReceiveBuffer *m_buffer;
    QSerialPort *m_port = nullptr;
    std::atomic<bool> m_open{false};
    std::atomic<SerialLine::OpenFailure> m_openFailure{SerialLine::OpenFailure::None};
    bool m_modemLineWarned = false;
};
