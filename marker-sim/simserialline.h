#pragma once

#include "serialline.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <deque>

class SimMarker;

// A SerialLine wired straight to a simulated marker, for tests of everything above the port.
//
// Written bytes reach the marker's bootloader at once; its answer is queued into the receive
// buffer and becomes readable at a time on the line's own clock (immediately, or after the
// reply delay), so bytesAvailable(), read() and waitForReadyRead() behave as on a real port and
// waiting sleeps instead of spinning.
//
// Every open, close, DTR/RTS/BREAK change, write and discard is recorded with a timestamp in
// nanoseconds. The target's state follows the lines as the cable drives it: RTS on with DTR off
// holds it in reset; released while BREAK is on it enters its bootloader (autobaud), otherwise
// its application runs and nothing answers. Bytes sent while BREAK is on, into reset or to the
// application are lost. Once the bootloader has measured a baud rate, bytes at another rate are
// garbage to it until a lone ETX or a reset. A new line starts with the target in its bootloader.
class SimSerialLine : public SerialLine
{
public:
    enum class Target { InReset, Bootloader, Application };

    struct LineEvent
    {
        enum Kind { Open, Close, Dtr, Rts, Break, Write, Discard };
        Kind kind;
        qint64 ns = 0;
        bool on = false;
        QByteArray data;
    };

    explicit SimSerialLine(SimMarker &marker);

    SimMarker &marker() { return m_marker; }

    // SerialLine
    void setPortName(const QString &name) override;
    QString portName() const override;
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    qint64 bytesAvailable() override;
    QByteArray read(qint64 n) override;
    bool peek(char *byte) override;
    qint64 write(const QByteArray &data) override;
    void discardInput() override;
    void flush() override;
    void setBreak(bool on) override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    bool waitForReadyRead(int ms) override;
    void setReadTimeoutMs(int ms) override;
    int readTimeoutMs() const override;

    // Test controls.
    Target target() const;
    void setTarget(Target target);
    // The target's answers become readable this long after the write that caused them.
    void setReplyDelayMs(int ms);
    // Bytes already waiting in the receive buffer, as if they had arrived before now.
    void preloadReceived(const QByteArray &bytes);
    // Bytes the line delivers just ahead of the target's next answer (noise before a reply).
    void prefixNextReply(const QByteArray &bytes);
    void setOpenFails(bool fails);

    // The line's clock, which stamps the events.
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    QList<LineEvent> events() const;
    // Timestamps of the events of one kind (and, for line changes, one state).
    QList<qint64> eventTimes(LineEvent::Kind kind) const;
    QList<qint64> eventTimes(LineEvent::Kind kind, bool on) const;
    void clearEvents();

private:
    struct Scheduled
    {
        qint64 at;
        char byte;
    };

    void record(LineEvent::Kind kind, bool on, const QByteArray &data = {});
    void setLine(LineEvent::Kind kind, bool *line, bool on);
    void applyResetModel();
    void deliver(const QByteArray &data);
    void promote();
    // Waits until ready() holds or the deadline passes; false on time-out. m_mutex held.
    template <typename Ready> bool waitUntil(qint64 deadlineNs, Ready ready);

    SimMarker &m_marker;
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    QWaitCondition m_arrived;

    QString m_portName = QStringLiteral("sim");
    qint32 m_baud = 19200;
    qint32 m_lockedBaud = 0;
    bool m_open = false;
    bool m_openFails = false;
    bool m_dtr = false;
    bool m_rts = false;
    bool m_break = false;
    Target m_target = Target::Bootloader;
    int m_readTimeoutMs = 500;
    qint64 m_replyDelayNs = 0;
    QByteArray m_prefix;

    std::deque<char> m_ready;
    std::deque<Scheduled> m_scheduled;
    qint64 m_lastScheduledAt = 0;
    QList<LineEvent> m_events;
};
