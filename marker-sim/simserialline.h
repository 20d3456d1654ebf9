#pragma once

#include "serialline.h"

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <deque>

class SimMarker;

// A SerialLine wired straight to a simulated marker, for tests of everything above the port.
//
// Bytes move at the line's baud rate, 10 bits per byte, in both directions: a written byte
// reaches the bootloader one byte time after the previous one has, the bootloader acts when the
// last byte of a request has arrived (plus the reply delay), and each byte of its answer
// becomes readable one byte time after the one before. A rate of 0 moves bytes instantly. So
// bytesAvailable(), read() and waitForReadyRead() see a reply arrive in pieces, as on a real
// port.
//
// Time is the line's clock. On the steady clock waiting sleeps without spinning. On a
// VirtualClock nothing waits for real: a wait moves the clock to the next arrival on the line
// (or its deadline), and so does asking bytesAvailable() again with nothing changed in between
// (a polling loop), which moves it by a millisecond when nothing is on its way. Single-threaded
// use only on a virtual clock.
//
// Every open, close, DTR/RTS/BREAK change, write and discard is recorded with a timestamp in
// nanoseconds. The target's state follows the lines as the cable drives it: RTS on with DTR off
// holds it in reset; released while BREAK is on it enters its bootloader (autobaud), otherwise
// its application runs and nothing answers. Bytes sent while BREAK is on, into reset or to the
// application are lost. The line's rate rules are the marker's (SimMarker::lineRates()): once
// the bootloader has measured a baud rate, bytes at another rate arrive garbled both ways until
// a lone ETX or a reset, and above the rules' limit (none unless a test sets one) nothing gets
// through. Closing the port sends a bootloader back to autobaud (and ends a stall), as a
// marker's reset does. A new line starts with the target in its bootloader.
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

    explicit SimSerialLine(SimMarker &marker, LinkClock &clock = LinkClock::steady());

    SimMarker &marker() { return m_marker; }
    LinkClock &clock() const override { return m_clock; }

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
    // The target starts its answer this long after the request has reached it.
    void setReplyDelayMs(int ms);
    // Bytes already waiting in the receive buffer, as if they had arrived before now.
    void preloadReceived(const QByteArray &bytes);
    // Bytes the line delivers just ahead of the target's next answer (noise before a reply).
    void prefixNextReply(const QByteArray &bytes);
    // Every open() fails from now on; denied: as a device the person may not open.
    void setOpenFails(bool fails, OpenFailure why = OpenFailure::Other);
    // The adapter is pulled out right after the host's next this many writes: the port is
    // gone with what it still held (closed, nothing more arrives either way) and open()
    // fails until plugInCable(). 0 pulls it now.
    void pullCableAfterWrites(int writes);
    void plugInCable();
    OpenFailure lastOpenFailure() const override;

    // The line's clock, which stamps the events.
    qint64 nowNs() const { return m_clock.nowNs(); }
    // Line time of one byte at the current rate (0 without a rate).
    qint64 byteNs() const;
    // Times at which the received bytes became readable, in order, since the last clear.
    QList<qint64> arrivalTimes() const;
    QList<LineEvent> events() const;
    // Timestamps of the events of one kind (and, for line changes, one state).
    QList<qint64> eventTimes(LineEvent::Kind kind) const;
    QList<qint64> eventTimes(LineEvent::Kind kind, bool on) const;
    void clearEvents(); // and the arrival times

private:
    struct Scheduled
    {
        qint64 at;
        char byte;
    };

    void record(LineEvent::Kind kind, bool on, const QByteArray &data = {});
    void setLine(LineEvent::Kind kind, bool *line, bool on);
    void applyResetModel();
    // One byte from the host reaching the target at the given time.
    void deliver(char byte, qint64 at);
    void scheduleAnswer(const QByteArray &bytes, qint64 startNs);
    // Carries out everything on the line that is due by now.
    void promote();
    void forgetInFlight();
    void pullCable(); // m_mutex held
    qint64 nextArrivalNs() const;
    // Waits until ready() holds or the deadline passes; false on time-out. m_mutex held.
    template <typename Ready> bool waitUntil(qint64 deadlineNs, Ready ready);

    SimMarker &m_marker;
    LinkClock &m_clock;
    VirtualClock *m_virtual = nullptr;
    mutable QMutex m_mutex;
    QWaitCondition m_arrived;

    QString m_portName = QStringLiteral("sim");
    qint32 m_baud = 19200;
    bool m_open = false;
    bool m_openFails = false;
    bool m_cablePulled = false;
    int m_writesUntilPulled = -1;
    OpenFailure m_openFailureKind = OpenFailure::Other;
    OpenFailure m_lastOpenFailure = OpenFailure::None;
    bool m_dtr = false;
    bool m_rts = false;
    bool m_break = false;
    Target m_target = Target::Bootloader;
    int m_readTimeoutMs = 500;
    qint64 m_replyDelayNs = 0;
    QByteArray m_prefix;

    std::deque<char> m_ready;
    std::deque<Scheduled> m_outgoing;  // the host's bytes on their way to the target
    std::deque<Scheduled> m_scheduled; // the target's bytes on their way to the host
    qint64 m_hostSendingUntil = 0;     // when the host's last written byte is through
    qint64 m_targetSendingUntil = 0;   // when the target's last queued byte is through
    QList<LineEvent> m_events;
    QList<qint64> m_arrivals;
    // Polls: bytesAvailable() asked again with nothing changed moves a virtual clock on.
    quint64 m_changes = 0;
    quint64 m_changesAtLastPoll = ~quint64(0);
};
