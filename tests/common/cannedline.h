#pragma once

#include "linkclock.h"
#include "serialline.h"

#include <QByteArray>
#include <QQueue>

// A peer that answers each write with the next canned byte string (or nothing), for replies no
// well-behaved bootloader would send. It runs on a virtual clock: a read that finds nothing
// lets its time-out pass at once.
class CannedLine : public SerialLine
{
public:
    QQueue<QByteArray> replies;
    int writes = 0;
    // When set, every reply handed out is appended here too.
    QByteArray *delivered = nullptr;

    // Drops bytes of an earlier exchange that nobody read.
    void clearInput() { m_input.clear(); }

    void setPortName(const QString &) override {}
    QString portName() const override;
    void setBaudRate(qint32 baud) override { m_baud = baud; }
    qint32 baudRate() const override { return m_baud; }
    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    qint64 bytesAvailable() override { return m_input.size(); }
    QByteArray read(qint64 n) override;
    bool peek(char *byte) override;
    qint64 write(const QByteArray &data) override;
    void discardInput() override { m_input.clear(); }
    void flush() override {}
    void setBreak(bool) override {}
    void setDtr(bool) override {}
    void setRts(bool) override {}
    bool waitForReadyRead(int ms) override;
    void setReadTimeoutMs(int ms) override { m_readTimeoutMs = ms; }
    int readTimeoutMs() const override { return m_readTimeoutMs; }
    LinkClock &clock() const override { return m_clock; }

private:
    mutable VirtualClock m_clock;
    QByteArray m_input;
    qint32 m_baud = 115200;
    bool m_open = true;
    int m_readTimeoutMs = 20;
};
