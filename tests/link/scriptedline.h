#pragma once

#include "serialline.h"

#include <QList>
#include <QQueue>

#include <functional>
#include <map>

// A SerialLine for link tests: hands out prepared bytes, answers writes from a queue (at once
// or after a delay), records every write and line change with its time. It runs on a virtual
// clock: reads and waits that find nothing move the clock to the next arrival or to their
// deadline, as a real port would sleep, so time-out paths cost no real time and every time a
// test asserts is exact.
class ScriptedLine : public SerialLine
{
public:
    struct LineEvent {
        QString line; // "RTS", "DTR", "BREAK", "flush"
        bool on = false;
        qint64 nsecs = 0;
    };
    // A reply the peer sends when the next write comes, delayMs after it.
    struct Reply {
        Reply(const QByteArray &b, qint64 ms = 0) : bytes(b), delayMs(ms) {}
        QByteArray bytes;
        qint64 delayMs = 0;
    };

    mutable VirtualClock virtualClock;
    // Bytes waiting now.
    QByteArray input;
    QList<QByteArray> writes;
    QList<qint64> writeTimesNs;
    // Each write takes the next queued reply (when one is queued).
    QQueue<Reply> replies;
    // Called when input runs dry; whatever it returns becomes input (endless peers).
    std::function<QByteArray()> feeder;
    // Takes at most this many bytes of each write (negative: all).
    qint64 writeLimit = -1;
    QList<LineEvent> events;
    bool openSucceeds = true;
    int openCount = 0;
    int waitCalls = 0;
    int discards = 0;

    LinkClock &clock() const override { return virtualClock; }
    qint64 nowMs() const { return virtualClock.nowNs() / 1000000; }

    // The bytes arrive atMs on the line's clock.
    void arriveAt(qint64 atMs, const QByteArray &bytes) { m_arrivals.emplace(atMs * 1000000, bytes); }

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
        const qint64 deadline = virtualClock.nowNs() + qint64(m_readTimeoutMs) * 1000000;
        feed();
        while (waiting() < n && virtualClock.nowNs() < deadline) {
            virtualClock.advanceTo(nextArrivalBefore(deadline));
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
        writeTimesNs.append(virtualClock.nowNs());
        if (!replies.isEmpty()) {
            const Reply r = replies.dequeue();
            m_arrivals.emplace(virtualClock.nowNs() + r.delayMs * 1000000, r.bytes);
            feed();
        }
        return taken;
    }
    void discardInput() override
    {
        ++discards;
        feed();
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
        const qint64 deadline = virtualClock.nowNs() + qint64(qMax(ms, 0)) * 1000000;
        virtualClock.advanceTo(nextArrivalBefore(deadline));
        return bytesAvailable() > 0;
    }

    void setReadTimeoutMs(int ms) override { m_readTimeoutMs = ms; }
    int readTimeoutMs() const override { return m_readTimeoutMs; }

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
    qint64 nextArrivalBefore(qint64 deadlineNs) const
    {
        return m_arrivals.empty() ? deadlineNs : qMin(deadlineNs, m_arrivals.begin()->first);
    }
    void feed()
    {
        while (!m_arrivals.empty() && m_arrivals.begin()->first <= virtualClock.nowNs()) {
            input.append(m_arrivals.begin()->second);
            m_arrivals.erase(m_arrivals.begin());
        }
        if (waiting() == 0 && feeder) {
            input = feeder();
            m_readPos = 0;
        }
    }
    void record(const QString &line, bool on) { events.append({line, on, virtualClock.nowNs()}); }

    QString m_name;
    qint32 m_baud = 19200;
    bool m_open = false;
    // As a real port's; on the virtual clock it costs nothing.
    int m_readTimeoutMs = 500;
    qint64 m_readPos = 0;
    // Scheduled arrivals by time; equal times keep their order.
    std::multimap<qint64, QByteArray> m_arrivals;
};
