#pragma once

#include "bootinfo.h"
#include "result.h"
#include "serialline.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Control bytes of the bootloader's packet protocol.
namespace BootControl {
constexpr char STX = 0x0F;
constexpr char ETX = 0x04;
constexpr char DLE = 0x05;
}

// Device id and silicon revision as read from the target's id location.
struct DeviceIdentity
{
    quint32 deviceId = 0;
    quint32 revision = 0;
    // The id came from the target (false: its read got no answer, and the id is none).
    bool answered = false;
};

// The serial packet link to the marker's bootloader: framing, the receive state machine,
// request/reply exchanges with retries, and the line procedures that reset the target into its
// bootloader and synchronise with its autobaud. Synchronous; used by one operation at a time
// from the GUI thread. Every exchange returns a Result.
class BootLink
{
public:
    // Owns a real SerialPort, closed, with its defaults.
    BootLink();
    // Talks over the given line (a test line, the simulator's in-process port).
    explicit BootLink(std::unique_ptr<SerialLine> line);
    ~BootLink();

    BootLink(const BootLink &) = delete;
    BootLink &operator=(const BootLink &) = delete;

    SerialLine *port() const { return m_port.get(); }
    // The line's clock: every time-out and pause of the link is measured on it.
    LinkClock &clock() const { return m_port->clock(); }

    // Called while the link waits and by the memory operations between packets. The window
    // passes one that serves its events (repaint, the Abort action); a console program passes
    // none. Every exchange (sends, receives, transaction, readDeviceId, readBootInfo,
    // sendAutobaudEtx) is refused while the hook runs: Result::Busy, nothing sent.
    using IdleHook = std::function<void()>;
    void setIdleHook(IdleHook hook) { m_idleHook = std::move(hook); }
    void serveIdle();
    // True while the idle hook runs: whatever it starts must not use the link.
    bool servingIdle() const { return m_idleDepth > 0; }

    // --- Framing and exchanges ---
    static QByteArray framePacket(const QByteArray &payload);
    Result writePacket(const QByteArray &frame);
    // The unescaped bytes between STX and ETX; the CRC is not tested.
    Result readPacketRaw(QByteArray &out, int timeoutMs);
    // readPacketRaw, then the CRC test; out is the payload without its CRC.
    Result readPacket(QByteArray &out, int timeoutMs);
    Result transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs);
    // The same exchange for a data reply: a reply of another length than expectedLength is a
    // failed receive, retried like a bad checksum.
    Result transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs,
                       qsizetype expectedLength);
    // Data replies: readPacket / readPacketRaw whose payload must be exactly expectedLength
    // bytes, else ReplyLengthMismatch. A wrong length is a failed receive like any other (the
    // packet CRC starts from 0, so a 0x00 gained or lost at the front does not change it).
    Result readPacketOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength);
    Result readPacketRawOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength);
    // Line time of byteCount bytes at the port's rate: ten bit times per byte.
    quint32 transmitTimeMs(qint64 byteCount) const;
    // The text status messages show for a result: names for the link's failures and the
    // operations' refusals, the number for the others (resulttext.cpp).
    static QString errorText(Result code);

    // Bounds of one packet body, so that a peer streaming bytes without ETX cannot hold a
    // receive forever; past it the receive fails as TimedOut. The default is the largest reply
    // a request can ask for: a 16-bit ReadFlash count of four-byte words, plus the CRC.
    // A body must also end within twice the receive's time-out (see readPacketRaw).
    static constexpr int DefaultMaxBodyLength = 0xFFFF * 4 + 2;
    void setMaxBodyLength(int bytes) { m_maxBodyLength = bytes; }

    // Replies carry no command code, so a reply that comes after its request failed would be
    // taken for the answer to the next one. After a time-out or any failed receive, the next
    // send first waits until the line has been quiet for the time-out just used (at least
    // MinQuietMs) and discards what came in meanwhile.
    static constexpr int MinQuietMs = 50;
    bool quietLinePending() const { return m_quietMs > 0; }
    // A reply that arrived whole but damaged (bad CRC, wrong length, junk) was the answer to
    // the request: only the rest of that same reply can still be on its way, and it follows at
    // line rate. The quiet owed then is this long, not the time-out.
    static constexpr int DamagedReplyQuietMs = 50;
    // A reply that comes after a time-out may be the late answer to an earlier attempt, with
    // the answer to the last one queued right behind it: the next send waits for a quiet line
    // then too (as long as after a damaged reply), so that answer is not taken for the next
    // request's. A caller that checks what the earlier attempt did by reading the memory it
    // would have changed, under a verify that follows anyway (a flash write), waives that wait.
    void waiveQuietAfterNextReply() { m_timedOutSinceReply = false; }
    // The next request reads back memory that a lost request may have changed. Its reply is
    // a packet of a known length under a CRC, so a late reply to the lost request cannot pass
    // for it (it fails the read, which then owes the quiet again), and a bootloader answers in
    // order, so what it reads is what the lost request left: the quiet owed after the
    // time-out is not waited before it.
    void waiveQuietBeforeReadBack() { m_quietMs = 0; }

    // How long the last reply took to start once its request was through (0 when it began
    // before): the operations learn from it how long a reply is worth waiting for.
    qint64 lastReplyDelayMs() const { return m_replyDelayNs / 1000000; }

    // --- Command set ---
    // Zeroes, not answered, when the exchange fails or the reply is not exactly the family's id
    // reply.
    DeviceIdentity readDeviceId(int family);

    // --- Connection procedure ---
    Result open();
    // Writes the port took whole so far: a step that failed can tell whether anything of it
    // may have reached the marker.
    quint64 writesSent() const { return m_writesSent; }
    void close();
    bool isOpen() const;
    QString baudRateText() const;
    void assertReset();
    void releaseReset();
    void assertBreak();
    void clearBreak();
    void releaseIntoBootloader();
    BootInfo readBootInfo(int syncRetries);
    void sendAutobaudEtx();
    // Closes the port and opens it again, then holds the target in reset with BREAK, releases
    // it into its bootloader and reads its info: the connect's second try, and the way back
    // from a bootloader that stopped answering. A target without modem lines (a
    // pseudo-terminal) goes back to autobaud when its port closes; one with them is reset.
    // All fields 0 when the port cannot be opened again or nothing answered.
    BootInfo reopenIntoBootloader(int syncRetries);
    // The port stays closed at least this long, so the far end notices it went away.
    static constexpr int PortClosedMs = 100;

private:
    // An exchange asked for from inside the idle hook: logs it; the caller returns Busy.
    bool refuseNested() const;
    // The receive state machine and the CRC test, without the entry points' guards.
    Result receiveRaw(QByteArray &out, int timeoutMs);
    Result receive(QByteArray &out, int timeoutMs);
    Result receiveOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength);
    // Takes the waiting byte; only called once one waits.
    char takeByte();
    // Records a failed receive (anything but Success) so that the next send waits for quiet.
    Result noteReceive(Result result, qint64 timeoutMs);
    // The line time of byteCount bytes at the port's rate, in nanoseconds.
    qint64 transmitTimeNs(qint64 byteCount) const;
    // Every byte the link sends goes through here, after the line has settled.
    qint64 send(const QByteArray &bytes);
    BootInfo exchangeBootInfo(int syncRetries);

    // --- Waits (bootlinkwaits.cpp) ---
    // Until a byte waits (true) or timer has passed limitMs (false); without spinning.
    bool waitForByte(const LinkTimer &timer, qint64 limitMs, bool serveEvents);
    // Inside a packet body: false when no byte came within the port's read time-out and the
    // body's time-out has passed, or (after a DLE) when no byte came at all.
    bool waitForBodyByte(const LinkTimer &timer, qint64 limitMs);
    bool waitForEscapedByte();
    // How long one wait may sleep before the idle hook is due again.
    qint64 sliceMs(bool serveEvents, qint64 leftMs) const;
    void waitAtLeastMs(qint64 ms);
    // The quiet wait owed after a failed receive or a reply left unread, if one is owed.
    void settleLine();

    std::unique_ptr<SerialLine> m_port;
    IdleHook m_idleHook;
    int m_idleDepth = 0;
    int m_maxBodyLength = DefaultMaxBodyLength;
    // The quiet time owed before the next send (0: none), counted from m_quietFromNs.
    qint64 m_quietMs = 0;
    qint64 m_quietFromNs = 0;
    // A packet was written and its reply not yet received: sending again first lets that
    // reply go by (an operation that stops after a request leaves it on the way).
    bool m_replyOwed = false;
    quint64 m_writesSent = 0;
    // When the last bytes sent are through the line, and how long after that the last reply
    // started.
    qint64 m_sentThroughNs = 0;
    qint64 m_replyDelayNs = 0;
    // A receive timed out since the last reply came.
    bool m_timedOutSinceReply = false;
};
