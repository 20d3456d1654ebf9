/*
 * Wraps a SerialPort and forwards every SerialLine call to it unchanged, except that reads, writes
 * and input discards add to two byte counters that total() sums. The class never resets the
 * counters, and they are public.
 */
#pragma once

#include "serialport.h"

#include <QtGlobal>

// The real port, with a count of the bytes that cross it.
class CountingLine : public SerialLine
{
public:
    qint64 sent = 0;
    qint64 received = 0;

    void setPortName(const QString &name) override { m_port.setPortName(name); }
    QString portName() const override { return m_port.portName(); }
    void setBaudRate(qint32 baud) override { m_port.setBaudRate(baud); }
    qint32 baudRate() const override { return m_port.baudRate(); }
    bool open() override { return m_port.open(); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    OpenFailure lastOpenFailure() const override { return m_port.lastOpenFailure(); }
    qint64 bytesAvailable() override { return m_port.bytesAvailable(); }
    QByteArray read(qint64 n) override
    {
        const QByteArray bytes = m_port.read(n);
        // Counts the bytes actually returned, which can be fewer than n.
        received += bytes.size();
        return bytes;
    }
    // Peeking consumes nothing, so it adds nothing to received.
    bool peek(char *byte) override { return m_port.peek(byte); }
    qint64 write(const QByteArray &data) override
    {
        const qint64 n = m_port.write(data);
        // qMax keeps a negative return from a failed write out of sent.
        sent += qMax<qint64>(n, 0);
        return n;
    }
    void discardInput() override
    {
        // Discarded bytes still crossed the line, so they are counted before they are dropped.
        received += m_port.bytesAvailable();
        m_port.discardInput();
    }
    void flush() override { m_port.flush(); }
    void setBreak(bool on) override { m_port.setBreak(on); }
    void setDtr(bool on) override { m_port.setDtr(on); }
    void setRts(bool on) override { m_port.setRts(on); }
    bool waitForReadyRead(int ms) override { return m_port.waitForReadyRead(ms); }
    void setReadTimeoutMs(int ms) override { m_port.setReadTimeoutMs(ms); }
    int readTimeoutMs() const override { return m_port.readTimeoutMs(); }

    qint64 total() const { return sent + received; }

private:
    SerialPort m_port;
};
