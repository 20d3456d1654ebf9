/*
 * Frames payloads between STX and ETX with DLE escapes and a low-byte-first CRC16. send writes
 * them after settleLine has waited any quiet owed. receiveRaw, receive and receiveOfLength peel
 * replies back layer by layer. Every public exchange first refuses to run inside the idle hook,
 * and every receive result passes through noteReceive, which sets the quiet the next send waits
 * for. transaction combines these with retries on time-outs, bad checksums and wrong lengths.
 */
#include "bootlink.h"

#include "crc16.h"
#include "linklog.h"
#include "serialport.h"

#include <algorithm>
#include <climits>

using namespace BootControl;

namespace {

// A control byte in the payload or CRC is preceded by DLE, so only unescaped STX and ETX mark a
// frame's ends. The receiver takes the byte after a DLE literally.
void appendEscaped(QByteArray &out, char byte)
{
    if (byte == STX || byte == ETX || byte == DLE)
        out.append(DLE);
    out.append(byte);
}

} // namespace

BootLink::BootLink()
    : m_port(std::make_unique<SerialPort>())
{
}

BootLink::BootLink(std::unique_ptr<SerialLine> line)
    : m_port(std::move(line))
{
}

BootLink::~BootLink() = default;

QByteArray BootLink::framePacket(const QByteArray &payload)
{
    QByteArray frame;
    // Worst case: every payload byte escaped, plus STX, ETX and two CRC bytes that may each be
    // escaped.
    frame.reserve(payload.size() * 2 + 6);
    Crc16 crc;
    crc.setValue(0);
    frame.append(STX);
    for (char byte : payload) {
        appendEscaped(frame, byte);
        crc.update(quint8(byte));
    }
    // The CRC goes low byte first, the order receive reads it back in.
    appendEscaped(frame, char(crc.value() & 0xFF));
    appendEscaped(frame, char(crc.value() >> 8));
    frame.append(ETX);
    return frame;
}

bool BootLink::refuseNested() const
{
    if (!servingIdle())
        return false;
    qCWarning(lcLink, "Exchange refused: the link is waiting for another one.");
    return true;
}

qint64 BootLink::send(const QByteArray &bytes)
{
    settleLine();
    const qint64 written = m_port->write(bytes);
    if (written == bytes.size())
        ++m_writesSent;
    // Marks when the last byte sent will have left the line, so receiveRaw measures the reply
    // delay from there. A failed (negative) write counts as nothing sent.
    m_sentThroughNs = clock().nowNs() + transmitTimeNs(qMax<qint64>(written, 0));
    return written;
}

Result BootLink::writePacket(const QByteArray &frame)
{
    if (refuseNested())
        return Result::Busy;
    if (!m_port->isOpen())
        return Result::PortClosed;
    if (send(frame) != frame.size())
        return Result::WriteFailed;
    // The reply is now owed; unless a receive comes first, settleLine lets it pass before the next
    // send.
    m_replyOwed = true;
    return Result::Success;
}

char BootLink::takeByte()
{
    const QByteArray b = m_port->read(1);
    // An empty read yields 0; callers only come here after a wait has reported a byte.
    return b.isEmpty() ? char(0) : b.at(0);
}

Result BootLink::noteReceive(Result result, qint64 timeoutMs)
{
    m_replyOwed = false;
    if (result == Result::Success) {
        // A reply after a time-out may be a late one with another queued behind it, so even a
        // success then owes the short quiet.
        if (m_timedOutSinceReply) {
            m_timedOutSinceReply = false;
            m_quietMs = DamagedReplyQuietMs;
            m_quietFromNs = clock().nowNs();
        }
        return result;
    }
    // These results mean a reply arrived in full, so only its tail can follow and the short quiet
    // suffices. A time-out or other failure owes the time-out used, at least MinQuietMs. Example:
    // a 200 ms time-out owes 200 ms; a 20 ms one owes 50.
    const bool wholeReply = result == Result::BadChecksum
        || result == Result::ReplyLengthMismatch || result == Result::JunkInsteadOfStx;
    m_quietMs = wholeReply ? DamagedReplyQuietMs : std::max<qint64>(timeoutMs, MinQuietMs);
    m_quietFromNs = clock().nowNs();
    if (result == Result::TimedOut)
        m_timedOutSinceReply = true;
    return result;
}

Result BootLink::readPacketRaw(QByteArray &out, int timeoutMs)
{
    if (refuseNested())
        return Result::Busy;
    return noteReceive(receiveRaw(out, timeoutMs), timeoutMs);
}

Result BootLink::readPacket(QByteArray &out, int timeoutMs)
{
    if (refuseNested())
        return Result::Busy;
    return noteReceive(receive(out, timeoutMs), timeoutMs);
}

Result BootLink::readPacketOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    if (refuseNested())
        return Result::Busy;
    return noteReceive(receiveOfLength(out, timeoutMs, expectedLength), timeoutMs);
}

Result BootLink::readPacketRawOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    if (refuseNested())
        return Result::Busy;
    // The length is checked on the raw body, which still carries its two CRC bytes.
    Result result = receiveRaw(out, timeoutMs);
    if (result == Result::Success && out.size() != expectedLength) {
        qCWarning(lcLink, "Received %d bytes but expected %d", int(out.size()),
                  int(expectedLength));
        result = Result::ReplyLengthMismatch;
    }
    return noteReceive(result, timeoutMs);
}

Result BootLink::receiveRaw(QByteArray &out, int timeoutMs)
{
    LinkTimer timer(clock());

    // Hunting for STX runs to the caller's time-out: noise before a slow reply must not end
    // the receive early. It waits as waiting for data does, serving the window.
    char byte = 0;
    // Junk before STX is logged only for the first ten bytes. More than 100 such bytes end the
    // receive as JunkInsteadOfStx even with time left.
    int junk = 0;
    for (;;) {
        if (!waitForByte(timer, timeoutMs, true))
            return Result::TimedOut;
        byte = takeByte();
        if (byte == STX) {
            // Measured from when the request was through the line, so a reply that started before
            // that counts as 0.
            m_replyDelayNs = std::max<qint64>(0, clock().nowNs() - m_sentThroughNs);
            break;
        }
        ++junk;
        if (junk < 10)
            qCWarning(lcLink, "Expected STX, received junk: %X", quint8(byte));
        else if (junk == 10)
            qCWarning(lcLink, "Expected STX, received junk: %X... (further messages suppressed)",
                      quint8(byte));
        if (junk > 100)
            return Result::JunkInsteadOfStx;
    }

    // A body must also end within twice its time-out while bytes keep arriving: every caller
    // sizes the time-out to cover its whole reply's line time, so a body still streaming after
    // twice that is not a reply it asked for. The length bound keeps memory in check even on a
    // fast line with a long time-out.
    const qint64 bodyTimeLimitMs = 2 * qint64(timeoutMs);
    out.clear();
    // The body gets its own time-out, counted from the STX rather than from the start of the hunt.
    timer.restart();
    int unexpectedStx = 0;
    for (;;) {
        if (!waitForBodyByte(timer, timeoutMs))
            return Result::TimedOut;
        byte = takeByte();
        if (byte == DLE) {
            // The byte after a DLE is data whatever it is, so an escaped STX or ETX lands in out.
            if (!waitForEscapedByte())
                return Result::TimedOut;
            out.append(takeByte());
        } else if (byte == STX) {
            // An unescaped STX mid-body starts a new packet: the body so far is dropped and timed
            // anew, and the sixth restart gives up.
            if (++unexpectedStx > 5) {
                qCWarning(lcLink, "Too many errors, aborting.");
                return Result::TimedOut;
            }
            qCWarning(lcLink, "Unexpected STX received, restarting receive packet.");
            out.clear();
            timer.restart();
            continue;
        } else if (byte == ETX) {
            return Result::Success;
        } else {
            out.append(byte);
        }
        if (out.size() > m_maxBodyLength) {
            qCWarning(lcLink, "Packet body longer than %d bytes without ETX, aborting.",
                      m_maxBodyLength);
            return Result::TimedOut;
        }
        if (timer.elapsedMs() > bodyTimeLimitMs) {
            qCWarning(lcLink, "Packet body still arriving after %lld ms, aborting.",
                      bodyTimeLimitMs);
            return Result::TimedOut;
        }
    }
}

Result BootLink::receive(QByteArray &out, int timeoutMs)
{
    const Result result = receiveRaw(out, timeoutMs);
    if (result != Result::Success)
        return result;
    // A body of one byte or none cannot hold the two CRC bytes; it counts as damaged.
    if (out.size() <= 1)
        return Result::BadChecksum;

    const qsizetype payloadLength = out.size() - 2;
    Crc16 crc;
    crc.setValue(0);
    crc.update(out.constData(), payloadLength);
    // The last two body bytes are the CRC, low byte first. They are chopped off whether or not
    // they match, so out holds only the payload.
    const quint16 received =
        quint16((quint8(out.at(out.size() - 1)) << 8) | quint8(out.at(out.size() - 2)));
    out.chop(2);
    if (received == crc.value())
        return Result::Success;
    qCWarning(lcLink, "Packet CRC: %X Computed CRC: %X Length: %d", received, crc.value(),
              int(payloadLength));
    return Result::BadChecksum;
}

Result BootLink::receiveOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    const Result result = receive(out, timeoutMs);
    // Unlike readPacketRawOfLength, the length is compared after the CRC bytes are removed.
    if (result != Result::Success || out.size() == expectedLength)
        return result;
    qCWarning(lcLink, "Received %d bytes, expected %d", int(out.size()), int(expectedLength));
    return Result::ReplyLengthMismatch;
}

Result BootLink::transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs)
{
    // A negative expected length means no length check.
    return transaction(frame, reply, retries, timeoutMs, -1);
}

Result BootLink::transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs,
                             qsizetype expectedLength)
{
    if (refuseNested())
        return Result::Busy;
    // Each attempt waits timeoutMs plus the frame's own line time, clamped to int. Example: 100 ms
    // and a 20-byte frame at 9600 baud give 120 ms.
    const qint64 replyTimeout = qint64(timeoutMs) + transmitTimeMs(frame.size());
    const int timeout = int(std::min<qint64>(replyTimeout, INT_MAX));
    for (int attempt = 0; attempt <= retries; ++attempt) {
        // A port gone under the exchange ends it at once: every retry would wait its time-out
        // for a reply that cannot come.
        if (!m_port->isOpen())
            return Result::PortClosed;
        // A short write skips the receive and goes straight to the next attempt, noting nothing.
        if (send(frame) != frame.size())
            continue;
        // noteReceive gets the whole attempt's time-out, so the quiet owed after a time-out
        // matches what was waited.
        const Result result =
            noteReceive(expectedLength < 0 ? receive(reply, timeout)
                                           : receiveOfLength(reply, timeout, expectedLength),
                        timeout);
        if (result != Result::Success && !m_port->isOpen())
            return Result::PortClosed;
        // Only these three receive failures are retried; any other result, JunkInsteadOfStx
        // included, ends the exchange at once.
        if (result != Result::TimedOut && result != Result::BadChecksum
            && result != Result::ReplyLengthMismatch)
            return result;
    }
    // Reached after retries + 1 attempts; for example, retries = 2 sends the frame three times.
    return Result::RetryLimitReached;
}

qint64 BootLink::transmitTimeNs(qint64 byteCount) const
{
    const qint64 baud = m_port->baudRate();
    if (baud <= 0 || byteCount <= 0)
        return 0;
    // Ten bits per byte times 1e9 ns over the baud rate. Example: one byte at 115200 baud gives
    // 86805 ns.
    return byteCount * 10'000'000'000LL / baud;
}

quint32 BootLink::transmitTimeMs(qint64 byteCount) const
{
    const qint64 baud = m_port->baudRate();
    // A line without a rate has no meaningful line time; avoid the division by zero.
    if (baud <= 0 || byteCount <= 0)
        return 0;
    // Ten bits times 1000 ms per byte, truncated to whole milliseconds; one byte at 9600 baud
    // gives 1 ms.
    return quint32(quint64(byteCount) * 10000u / quint64(baud));
}
