#pragma once

#include "bootpacket.h"
#include "simfaults.h"

#include <QByteArray>
#include <QRandomGenerator>

class SimMemory;

// The bootloader's side of the packet protocol, free of any transport: bytes in, bytes out.
// Before its autobaud has locked it answers an STX with an STX and takes that STX as the start
// of the first request; once locked it collects STX ... ETX frames (DLE escapes, CRC-16/XMODEM)
// and answers each valid request with a framed reply. A lone ETX returns it to autobaud.
class BootEngine
{
public:
    // The command codes are the link's own, so both sides of the wire always agree.
    using Command = BootPacket::Command;
    using enum BootPacket::Command;

    struct Stats
    {
        quint64 requests = 0;        // valid frames, answered or not
        quint64 badFrames = 0;       // CRC mismatch or too short: dropped without reply
        quint64 oversized = 0;       // longer than the bootloader's RAM holds: dropped
        quint64 unknownCommands = 0; // valid frames with a code the bootloader lacks
        quint64 autobaudLocks = 0;
        quint64 unalignedErases = 0; // EraseFlash off the erase-block grid: acknowledged, no effect
        // What reached program memory and EEPROM: erase blocks erased (by EraseFlash or
        // BulkErase), write blocks written by WriteFlash, bytes written by WriteEeprom. A
        // block the memory refused (it reaches into the bootloader's region) is not counted.
        quint64 erasedBlocks = 0;
        quint64 writtenBlocks = 0;
        quint64 eepromBytesWritten = 0;
        quint64 offGridCrcRequests = 0; // ReadFlashCrc starting off the erase-block grid
        // Injected reply faults.
        quint64 zerosInserted = 0;
        quint64 zerosDropped = 0;
        quint64 strayBytes = 0;
        quint64 lateReplies = 0;
    };

    // How long the bootloader is busy with its memory: erase and write take time per block
    // on real flash (0: instantly). The answer to a request comes once its work is done.
    struct FlashTiming
    {
        qint64 eraseBlockNs = 0;   // per erase block erased
        qint64 writeBlockNs = 0;   // per program write block written
        qint64 eepromByteNs = 0;   // per EEPROM byte written
    };

    explicit BootEngine(SimMemory &memory);

    void setFaults(const SimFaults &faults);
    void setFlashTiming(const FlashTiming &timing) { m_flashTiming = timing; }

    // Consumes bytes from the line and returns what the target sends back.
    QByteArray receive(const QByteArray &bytes);
    // Power-on or reset: back to autobaud, any partial request forgotten.
    void reset();
    // How long the answers of the last receive() are to be held back, in nanoseconds: the
    // memory work they waited for and a late reply; then 0.
    qint64 takeHoldNs();

    bool isLocked() const { return m_state != State::Autobaud; }
    const Stats &stats() const { return m_stats; }

    // Frames a reply: STX, escaped payload, escaped CRC (unless raw), ETX.
    static QByteArray frame(const QByteArray &payload, bool withCrc = true);

private:
    enum class State { Autobaud, Idle, Body, Escape };

    void acceptByte(quint8 byte, QByteArray &out);
    void endOfFrame(QByteArray &out);
    // Runs one request; returns false when the bootloader has nothing to send back.
    bool execute(const QByteArray &request, QByteArray *reply, bool *withCrc);
    QByteArray readFlash(quint32 address, quint32 count) const;
    QByteArray readFlashCrc(quint32 address, quint32 blocks) const;
    // A ReadFlashCrc request, with the off-grid fault applied; false: no reply.
    bool answerFlashCrc(quint32 address, quint32 blocks, QByteArray *reply);
    void eraseApplication();
    void eraseFlash(quint32 address, quint32 blocks);
    void writeFlash(quint32 address, quint32 blocks, const QByteArray &data);
    // Of the write blocks in length bytes from address, those the memory takes whole.
    quint32 acceptedWriteBlocks(quint32 address, quint32 length, quint32 blockBytes) const;
    QByteArray readEeprom(quint32 address, quint32 count) const;
    void writeEeprom(quint32 address, const QByteArray &data);
    void writeConfig(quint32 address, const QByteArray &data);
    quint32 flashAddress(quint32 wireAddress) const;
    // The reply faults: a 0x00 gained or lost after the start byte, a stray byte after it.
    void damageReply(QByteArray &framed);
    bool roll(double rate) { return rate > 0 && m_random.generateDouble() < rate; }

    SimMemory &m_memory;
    SimFaults m_faults;
    State m_state = State::Autobaud;
    QByteArray m_body;
    bool m_overflow = false;
    int m_stxSeen = 0;
    bool m_stalled = false;
    bool m_stallSpent = false;
    Stats m_stats;
    QRandomGenerator m_random{1};
    FlashTiming m_flashTiming;
    qint64 m_holdNs = 0;
};
