/*
 * Simulates the serial side of the bootloader. receive passes each byte through a state machine
 * (Autobaud, Idle, Body, Escape), and each complete request that passes its CRC check is executed
 * and answered with a framed reply. The stats, the SimFaults set through setFaults and a random
 * sequence seeded from them decide whether a reply is withheld, delayed or damaged. The flash time
 * that commands and delays would take builds up in m_holdNs until takeHoldNs collects and clears
 * it. reset returns the parser to Autobaud.
 */
#include "bootengine.h"

#include "crc16.h"
#include "simlog.h"
#include "simmemory.h"

namespace {
constexpr quint8 STX = 0x0F;
constexpr quint8 ETX = 0x04;
constexpr quint8 DLE = 0x05;

// Every byte that the framing uses is preceded by DLE, so a payload byte of 0x04 goes out as 0x05
// 0x04.
void appendEscaped(QByteArray &out, quint8 byte)
{
    if (byte == STX || byte == ETX || byte == DLE)
        out.append(char(DLE));
    out.append(char(byte));
}
} // namespace

BootEngine::BootEngine(SimMemory &memory)
    : m_memory(memory)
{
}

namespace {
// The reply faults draw from their own sequence, apart from the byte faults of the line.
constexpr quint32 ReplyStreamSalt = 0x0EB1A5EDu;
} // namespace

void BootEngine::setFaults(const SimFaults &faults)
{
    m_faults = faults;
    // Seeding from the faults' seed makes the same faults give the same reply damage on every run.
    m_random.seed(faults.seed ^ ReplyStreamSalt);
}

qint64 BootEngine::takeHoldNs()
{
    const qint64 hold = m_holdNs;
    m_holdNs = 0;
    return hold;
}

// Keeps the stats and m_stxSeen, so the silentStx STX bytes are ignored only once across resets.
void BootEngine::reset()
{
    m_state = State::Autobaud;
    m_body.clear();
    m_overflow = false;
    // A stall is one hang; the power cycle that ends it cures it, unless it is for good.
    if (m_stalled && !m_faults.stallForGood) {
        m_stallSpent = true;
        m_stalled = false;
    }
}

// Replies caused by these bytes come back together in one array; only a request that is still
// incomplete carries over to the next call.
QByteArray BootEngine::receive(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes)
        acceptByte(quint8(c), out);
    return out;
}

void BootEngine::acceptByte(quint8 byte, QByteArray &out)
{
    switch (m_state) {
    case State::Autobaud:
        // Only an STX gives the bootloader a bit pattern to measure; anything else is noise.
        if (byte != STX || m_stalled)
            return;
        // The first silentStx STX bytes get no echo and no lock.
        if (m_stxSeen < m_faults.silentStx) {
            ++m_stxSeen;
            qCDebug(lcSim) << "autobaud: STX" << m_stxSeen << "ignored on purpose";
            return;
        }
        ++m_stats.autobaudLocks;
        out.append(char(STX));
        // The tool sends the rest of its first request without a second STX.
        m_state = State::Body;
        m_body.clear();
        m_overflow = false;
        return;
    // Between frames, bytes other than STX and ETX are ignored.
    case State::Idle:
        if (byte == STX) {
            m_state = State::Body;
            m_body.clear();
            m_overflow = false;
        } else if (byte == ETX) {
            qCDebug(lcSim) << "lone ETX: back to autobaud";
            m_state = State::Autobaud;
        }
        return;
    // The escaped byte falls through and is stored whatever its value, including STX, ETX and DLE.
    case State::Escape:
        m_state = State::Body;
        break;
    case State::Body:
        if (byte == DLE) {
            m_state = State::Escape;
            return;
        }
        // A new STX inside a body restarts the request, and the bytes received so far are
        // discarded.
        if (byte == STX) {
            m_body.clear();
            m_overflow = false;
            return;
        }
        if (byte == ETX) {
            endOfFrame(out);
            return;
        }
        break;
    }
    // The bootloader buffers a request in its RAM; past that it cannot keep the bytes.
    if (quint32(m_body.size()) < m_memory.device().maxPacketSize() + 2)
        m_body.append(char(byte));
    else
        m_overflow = true;
}

// The checks run in this order: lone ETX, overflow, length, CRC, stall. A request is counted only
// after its CRC checks out, so stallAfter counts good requests, and a stalled engine keeps
// counting but never answers.
void BootEngine::endOfFrame(QByteArray &out)
{
    m_state = State::Idle;
    if (m_body.isEmpty() && !m_overflow) {
        qCDebug(lcSim) << "lone ETX: back to autobaud";
        m_state = State::Autobaud;
        return;
    }
    if (m_overflow) {
        ++m_stats.oversized;
        qCWarning(lcSim) << "request longer than the bootloader's buffer of"
                         << m_memory.device().maxPacketSize() << "bytes dropped";
        return;
    }
    // Fewer than three bytes cannot hold a command byte and two CRC bytes.
    if (m_body.size() < 3) {
        ++m_stats.badFrames;
        return;
    }
    Crc16 crc;
    crc.update(m_body.constData(), m_body.size() - 2);
    const quint16 sent = quint16(quint8(m_body[m_body.size() - 2]) | (quint8(m_body[m_body.size() - 1]) << 8));
    if (sent != crc.value()) {
        ++m_stats.badFrames;
        qCDebug(lcSim) << "request CRC" << Qt::hex << sent << "computed" << crc.value() << "dropped";
        return;
    }
    const QByteArray request = m_body.left(m_body.size() - 2);
    ++m_stats.requests;
    if (m_stalled)
        return;
    // With stallAfter at 2, the third good request stalls the engine; reset clears the stall
    // unless stallForGood is set.
    if (m_faults.stallAfter >= 0 && !m_stallSpent && m_stats.requests > quint64(m_faults.stallAfter)) {
        qCDebug(lcSim) << "stalling at request" << m_stats.requests;
        m_stalled = true;
        return;
    }
    QByteArray reply;
    bool withCrc = true;
    const Stats before = m_stats;
    const bool answers = execute(request, &reply, &withCrc);
    // The hold time grows by the change in the stats multiplied by the per-unit flash times, so a
    // command that erased 2 blocks adds twice eraseBlockNs, whether or not it is answered.
    m_holdNs += qint64(m_stats.erasedBlocks - before.erasedBlocks) * m_flashTiming.eraseBlockNs
        + qint64(m_stats.writtenBlocks - before.writtenBlocks) * m_flashTiming.writeBlockNs
        + qint64(m_stats.eepromBytesWritten - before.eepromBytesWritten) * m_flashTiming.eepromByteNs;
    if (!answers)
        return;
    if (m_faults.muteRequests.contains(int(m_stats.requests))) {
        qCDebug(lcSim) << "reply to request" << m_stats.requests << "withheld on purpose";
        return;
    }
    // A late reply is still sent in this call; only lateReplyMs is added to the hold time.
    if (m_faults.lateRequests.contains(int(m_stats.requests)) || roll(m_faults.lateRate)) {
        ++m_stats.lateReplies;
        m_holdNs += qint64(m_faults.lateReplyMs) * 1'000'000;
        qCDebug(lcSim) << "reply to request" << m_stats.requests << "held back" << m_faults.lateReplyMs << "ms";
    }
    QByteArray framed = frame(reply, withCrc);
    damageReply(framed);
    out.append(framed);
}

// Inserting and dropping the 0x00 exclude each other. A stray byte is appended after the ETX,
// outside the frame.
void BootEngine::damageReply(QByteArray &framed)
{
    // framed[0] is the STX; a 0x00 is never escaped, so it sits right behind it on the wire.
    if (roll(m_faults.zeroAfterStxInsertRate)) {
        framed.insert(1, char(0));
        ++m_stats.zerosInserted;
    } else if (framed.size() > 2 && framed[1] == char(0) && roll(m_faults.zeroAfterStxDropRate)) {
        framed.remove(1, 1);
        ++m_stats.zerosDropped;
    }
    if (roll(m_faults.strayRate)) {
        framed.append(char(m_random.bounded(256)));
        ++m_stats.strayBytes;
    }
}

// The CRC covers the payload before escaping, and it is appended low byte first, with each of its
// bytes escaped as well.
QByteArray BootEngine::frame(const QByteArray &payload, bool withCrc)
{
    QByteArray out;
    out.reserve(payload.size() * 2 + 6);
    out.append(char(STX));
    Crc16 crc;
    for (char c : payload) {
        appendEscaped(out, quint8(c));
        crc.update(quint8(c));
    }
    if (withCrc) {
        appendEscaped(out, quint8(crc.value() & 0xFF));
        appendEscaped(out, quint8(crc.value() >> 8));
    }
    out.append(char(ETX));
    return out;
}
