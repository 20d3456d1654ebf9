#include "bootlink.h"

#include "crc16.h"
#include "linklog.h"
#include "serialport.h"

#include <algorithm>
#include <climits>

using namespace BootControl;

namespace {

// Waiting for data looks at the line in slices this long, so the GUI stays responsive
// without the wait spinning a core.
constexpr int WaitSliceMs = 5;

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

int BootLink::writePacket(const QByteArray &frame)
{
    return m_port->write(frame) == frame.size() ? LinkResult::Success : LinkResult::WriteFailed;
}

bool BootLink::readOneByte(char *byte)
{
    const QByteArray b = m_port->read(1);
    if (b.size() != 1)
        return false;
    *byte = b.at(0);
    return true;
}

void BootLink::serveIdle()
{
    if (!m_idleHook)
        return;
    ++m_idleDepth;
    m_idleHook();
    --m_idleDepth;
}

void BootLink::waitSlice(int ms, bool serveEvents)
{
    if (serveEvents)
        serveIdle();
    m_port->waitForReadyRead(std::clamp(ms, 1, WaitSliceMs));
}

int BootLink::readPacketRaw(QByteArray &out, int timeoutMs)
{
    LinkTimer timer(clock());

    while (m_port->bytesAvailable() <= 0) {
        if (timer.elapsedMs() > timeoutMs)
            return LinkResult::TimedOut;
        waitSlice(int(timeoutMs - timer.elapsedMs() + 1), true);
    }

    char byte = 0;
    int junk = 0;
    for (;;) {
        if (!readOneByte(&byte))
            return LinkResult::TimedOut;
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
        if (!readOneByte(&byte)) {
            if (timer.elapsedMs() > timeoutMs)
                return LinkResult::TimedOut;
            continue;
        }
        if (byte == DLE) {
            if (!readOneByte(&byte))
                return LinkResult::TimedOut;
            out.append(byte);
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

int BootLink::readPacket(QByteArray &out, int timeoutMs)
{
    const int result = readPacketRaw(out, timeoutMs);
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

int BootLink::transaction(const QByteArray &frame, QByteArray &reply, int retries, int timeoutMs)
{
    const qint64 replyTimeout = qint64(timeoutMs) + transmitTimeMs(frame.size());
    const int timeout = int(std::min<qint64>(replyTimeout, INT_MAX));
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (writePacket(frame) != LinkResult::Success)
            continue;
        const int result = readPacket(reply, timeout);
        if (result != LinkResult::TimedOut && result != LinkResult::BadChecksum)
            return result;
    }
    return LinkResult::RetryLimitReached;
}

int BootLink::readPacketOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    const int result = readPacket(out, timeoutMs);
    if (result != LinkResult::Success || out.size() == expectedLength)
        return result;
    qCWarning(lcLink, "Received %d bytes, expected %d", int(out.size()), int(expectedLength));
    return LinkResult::ReplyLengthMismatch;
}

int BootLink::readPacketRawOfLength(QByteArray &out, int timeoutMs, qsizetype expectedLength)
{
    const int result = readPacketRaw(out, timeoutMs);
    if (result != LinkResult::Success || out.size() == expectedLength)
        return result;
    qCWarning(lcLink, "Received %d bytes but expected %d", int(out.size()), int(expectedLength));
    return LinkResult::ReplyLengthMismatch;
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
