#pragma once

#include "serialline.h"

#include <QElapsedTimer>
#include <QList>
#include <QQueue>
#include <QThread>

#include <functional>

// A SerialLine for link tests: hands out prepared bytes, answers writes from a queue, records
// every write and line change with its time. Reads and waits that find nothing sleep for their
// time-out, as a real port would, so time-out paths behave as on a line.
class ScriptedLine : public SerialLine
{
public:
    struct LineEvent {
        QString line; // "RTS", "DTR", "BREAK", "flush"
        bool on = false;
        qint64 nsecs = 0;
    };

    QByteArray input;
    QList<QByteArray> writes;
    QList<qint64> writeTimesNs;
    // Each write appends the next queued reply to the input (when one is queued).
    QQueue<QByteArray> replies;
    // Called when input runs dry; whatever it returns becomes input (endless peers).
    std::function<QByteArray()> feeder;
    // Takes at most this many bytes of each write (negative: all).
    qint64 writeLimit = -1;
    QList<LineEvent> events;
    bool openSucceeds = true;
    int openCount = 0;
    QElapsedTimer clock;

    ScriptedLine() { clock.start(); }

    void setPortName(const QString &name) override { m_name = name; }
    QString portName() const override { return m_name; }
    void setBaudRate(qint32 baud) override { m_baud = baud; }
    qint32 baudRate() const override { return m_baud; }

    bool open() override
    {
        ++openCount;
        m_open = openSucceeds;
        return m_open;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }

    qint64 bytesAvailable() override
    {
        feed();
        return waiting();
    }
    QByteArray read(qint64 n) override
    {
        feed();
        if (waiting() == 0) {
            QThread::msleep(m_readTimeoutMs);
            feed();
        }
        const QByteArray out = input.mid(m_readPos, qMin(n, waiting()));
        m_readPos += out.size();
        return out;
    }
    bool peek(char *byte) override
    {
        feed();
        if (waiting() == 0)
            return false;
        *byte = input.at(m_readPos);
        return true;
    }
    // The bytes not yet read.
    QByteArray unread() const { return input.mid(m_readPos); }
    qint64 write(const QByteArray &data) override
    {
        const qint64 taken = writeLimit < 0 ? data.size() : qMin<qint64>(writeLimit, data.size());
        writes.append(data.left(taken));
        writeTimesNs.append(clock.nsecsElapsed());
        if (!replies.isEmpty())
            input.append(replies.dequeue());
        return taken;
    }
    void discardInput() override
    {
        input.clear();
        m_readPos = 0;
    }
    void flush() override { record(QStringLiteral("flush"), true); }

    void setBreak(bool on) override { record(QStringLiteral("BREAK"), on); }
    void setDtr(bool on) override { record(QStringLiteral("DTR"), on); }
    void setRts(bool on) override { record(QStringLiteral("RTS"), on); }

    bool waitForReadyRead(int ms) override
    {
        ++waitCalls;
        if (bytesAvailable() > 0)
            return true;
        QThread::msleep(ms);
        return bytesAvailable() > 0;
    }

    void setReadTimeoutMs(int ms) override { m_readTimeoutMs = ms; }
    int readTimeoutMs() const override { return m_readTimeoutMs; }

    int waitCalls = 0;

    QStringList eventNames() const
    {
        QStringList names;
        for (const LineEvent &e : events)
            names << e.line + (e.on ? QStringLiteral(" on") : QStringLiteral(" off"));
        return names;
    }
    qint64 eventTime(const QString &line, bool on) const
    {
        for (const LineEvent &e : events)
            if (e.line == line && e.on == on)
                return e.nsecs;
        return -1;
    }

private:
    // Reads advance an offset so that byte-by-byte reads of a long input stay linear.
    qint64 waiting() const { return input.size() - m_readPos; }
    void feed()
    {
        if (waiting() == 0 && feeder) {
            input = feeder();
            m_readPos = 0;
        }
    }
    void record(const QString &line, bool on) { events.append({line, on, clock.nsecsElapsed()}); }

    QString m_name;
    qint32 m_baud = 19200;
    bool m_open = false;
    int m_readTimeoutMs = 20;
    qint64 m_readPos = 0;
};
