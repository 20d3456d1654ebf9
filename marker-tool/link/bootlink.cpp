#include "bootlink.h"

#include "crc16.h"
#include "linklog.h"
#include "serialport.h"

#include <algorithm>
#include <climits>

using namespace BootControl;

namespace {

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
    frame.reserve(payload.size() * 2 + 6);
    Crc16 crc;
    crc.setValue(0);
    frame.append(STX);
    for (char byte : payload) {
        appendEscaped(frame, byte);
        crc.update(quint8(byte));
    }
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
    return m_port->write(bytes);
}

int BootLink::writePacket(const QByteArray &frame)
{
    if (refuseNested())
        return LinkResult::Busy;
    if (send(frame) != frame.size())
        return LinkResult::WriteFailed;
    m_replyOwed = true;
    return LinkResult::Success;
}

char BootLink::takeByte()
{
    const QByteArray b = m_port->read(1);
    return b.isEmpty() ? char(0) : b.at(0);
}

int BootLink::noteReceive(int result, qint64 timeoutMs)
{
    m_replyOwed = false;
    if (result != LinkResult::Success) {
        m_quietMs = std::max<qint64>(timeoutMs, MinQuietMs);
        m_quietFromNs = clock().nowNs();
    }
    return result;
}

int BootLink::readPacketRaw(QByteArray &out, int timeoutMs)
{
    if (refuseNested())
        return LinkResult::Busy;
    return noteReceive(receiveRaw(out, timeoutMs), timeoutMs);
}

int BootLink::readPacket(QByteArray &out, int timeoutMs)
{
    if (refuseNested())
        return LinkResult::Busy;
    return noteReceive(receive(out, timeoutMs), timeoutMs);
}

int BootLink::readPacketOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    if (refuseNested())
        return LinkResult::Busy;
    return noteReceive(receiveOfLength(out, timeoutMs, expectedLength), timeoutMs);
}

int BootLink::readPacketRawOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    if (refuseNested())
        return LinkResult::Busy;
    int result = receiveRaw(out, timeoutMs);
    if (result == LinkResult::Success && out.size() != expectedLength) {
        qCWarning(lcLink, "Received %d bytes but expected %d", int(out.size()),
                  int(expectedLength));
        result = LinkResult::ReplyLengthMismatch;
    }
    return noteReceive(result, timeoutMs);
}

int BootLink::receiveRaw(QByteArray &out, int timeoutMs)
{
    LinkTimer timer(clock());

    // Hunting for STX runs to the caller's time-out: noise before a slow reply must not end
    // the receive early. It waits as waiting for data does, serving the window.
    char byte = 0;
    int junk = 0;
    for (;;) {
        if (!waitForByte(timer, timeoutMs, true))
            return LinkResult::TimedOut;
        byte = takeByte();
        if (byte == STX)
            break;
        ++junk;
        if (junk < 10)
            qCWarning(lcLink, "Expected STX, received junk: %X", quint8(byte));
        else if (junk == 10)
            qCWarning(lcLink, "Expected STX, received junk: %X... (further messages suppressed)",
                      quint8(byte));
        if (junk > 100)
            return LinkResult::JunkInsteadOfStx;
    }

    // A body must also end within twice its time-out while bytes keep arriving: every caller
    // sizes the time-out to cover its whole reply's line time, so a body still streaming after
    // twice that is not a reply it asked for. The length bound keeps memory in check even on a
    // fast line with a long time-out.
    const qint64 bodyTimeLimitMs = 2 * qint64(timeoutMs);
    out.clear();
    timer.restart();
    int unexpectedStx = 0;
    for (;;) {
        if (!waitForBodyByte(timer, timeoutMs))
            return LinkResult::TimedOut;
        byte = takeByte();
        if (byte == DLE) {
            if (!waitForEscapedByte())
                return LinkResult::TimedOut;
            out.append(takeByte());
        } else if (byte == STX) {
            if (++unexpectedStx > 5) {
                qCWarning(lcLink, "Too many errors, aborting.");
                return LinkResult::TimedOut;
            }
            qCWarning(lcLink, "Unexpected STX received, restarting receive packet.");
            out.clear();
            timer.restart();
            continue;
        } else if (byte == ETX) {
            return LinkResult::Success;
        } else {
            out.append(byte);
        }
        if (out.size() > m_maxBodyLength) {
            qCWarning(lcLink, "Packet body longer than %d bytes without ETX, aborting.",
                      m_maxBodyLength);
            return LinkResult::TimedOut;
        }
        if (timer.elapsedMs() > bodyTimeLimitMs) {
            qCWarning(lcLink, "Packet body still arriving after %lld ms, aborting.",
                      bodyTimeLimitMs);
            return LinkResult::TimedOut;
        }
    }
}

int BootLink::receive(QByteArray &out, int timeoutMs)
{
    const int result = receiveRaw(out, timeoutMs);
    if (result != LinkResult::Success)
        return result;
    if (out.size() <= 1)
        return LinkResult::BadChecksum;

    const qsizetype payloadLength = out.size() - 2;
    Crc16 crc;
    crc.setValue(0);
    crc.update(out.constData(), payloadLength);
    const quint16 received =
        quint16((quint8(out.at(out.size() - 1)) << 8) | quint8(out.at(out.size() - 2)));
    out.chop(2);
    if (received == crc.value())
        return LinkResult::Success;
    qCWarning(lcLink, "Packet CRC: %X Computed CRC: %X Length: %d", received, crc.value(),
              int(payloadLength));
    return LinkResult::BadChecksum;
}

int BootLink::receiveOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    const int result = receive(out, timeoutMs);
    if (result != LinkResult::Success || out.size() == expectedLength)
        return result;
    qCWarning(lcLink, "Received %d bytes, expected %d", int(out.size()), int(expectedLength));
    return LinkResult::ReplyLengthMismatch;
}

int BootLink::transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs)
{
    return transaction(frame, reply, retries, timeoutMs, -1);
}

int BootLink::transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs,
                          qsizetype expectedLength)
{
    if (refuseNested())
        return LinkResult::Busy;
    const qint64 replyTimeout = qint64(timeoutMs) + transmitTimeMs(frame.size());
    const int timeout = int(std::min<qint64>(replyTimeout, INT_MAX));
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (send(frame) != frame.size())
            continue;
        const int result = noteReceive(expectedLength < 0
                                           ? receive(reply, timeout)
                                           : receiveOfLength(reply, timeout, expectedLength),
                                       timeout);
        if (result != LinkResult::TimedOut && result != LinkResult::BadChecksum
            && result != LinkResult::ReplyLengthMismatch)
            return result;
    }
    return LinkResult::RetryLimitReached;
}

quint32 BootLink::transmitTimeMs(qint64 byteCount) const
{
    const qint64 baud = m_port->baudRate();
    // A line without a rate has no meaningful line time; avoid the division by zero.
    if (baud <= 0 || byteCount <= 0)
        return 0;
    return quint32(quint64(byteCount) * 10000u / quint64(baud));
}

QString BootLink::errorText(int code)
{
    switch (code) {
    case LinkResult::RetryLimitReached: return QStringLiteral("Retry limit reached");
    case LinkResult::TimedOut: return QStringLiteral("Timed out");
    case LinkResult::BadChecksum: return QStringLiteral("Bad checksum");
    case LinkResult::JunkInsteadOfStx: return QStringLiteral("Received junk instead of STX");
    case LinkResult::ReplyLengthMismatch: return QStringLiteral("Reply of unexpected length");
    case LinkResult::Busy: return QStringLiteral("Busy with another exchange");
    default: return QString::number(code);
    }
}
