#pragma once

#include "simdevice.h"

#include <QByteArray>
#include <QList>

// The target's memory: program words, EEPROM, configuration and user-id bytes, laid out for a
// SimDevice. Program memory behaves like flash: erasing sets words blank, programming can only
// clear bits. The bootloader's own region is protected, as a real bootloader protects itself:
// touching it is refused and counted, so tests can assert that the tool never tries. Requests
// into the rest of the bootloader's erase blocks are carried out, but counted too: a tool that
// erases such a block would take the bootloader with it on a real device.
class SimMemory
{
public:
    explicit SimMemory(const SimDevice &device);

    const SimDevice &device() const { return m_device; }

    // Every location erased: program words blank, EEPROM/config/user bytes 0xFF.
    void eraseAll();

    quint32 programWordCount() const { return quint32(m_program.size()); }
    // Word index of a program address, or -1 when the address is outside program memory.
    qint64 programIndex(quint32 address) const;
    quint32 programWord(quint32 index) const;
    // Direct store, no flash rules and no protection: for loading contents, not for commands.
    void setProgramWord(quint32 index, quint32 value);

    QByteArray &eeprom() { return m_eeprom; }
    const QByteArray &eeprom() const { return m_eeprom; }
    QByteArray &config() { return m_config; }
    const QByteArray &config() const { return m_config; }
    QByteArray &user() { return m_user; }
    const QByteArray &user() const { return m_user; }

    // One byte of the table-read space (Family16-style byte addressing): program memory,
    // user id, configuration and the device-id words. Unmapped addresses read 0xFF.
    quint8 flashSpaceByte(quint32 address) const;
    // One program word of the table-read space for word-addressed families, wire-encoded.
    QByteArray flashSpaceWord(quint32 address) const;

    bool inBootloader(quint32 address) const { return m_device.bootloader.contains(address); }

    // Flash verbs. Each returns false when part of the request hit the bootloader's region
    // (that part is left untouched) and counts such requests; requests that reach into the
    // bootloader's erase blocks are counted as touches.
    bool eraseBlock(quint32 blockAddress);
    bool programBytes(quint32 address, const QByteArray &bytes);   // Family16-style bytes
    bool programWords(quint32 address, const QList<quint32> &words); // word-addressed families
    void eraseApplication(); // every program word outside the bootloader

    // Requests refused because they reached into the bootloader's own region.
    quint64 bootloaderHits() const { return m_bootloaderHits; }
    // Requests that reached into any erase block holding part of the bootloader.
    quint64 bootloaderTouches() const { return m_bootloaderTouches; }
    // Program words given data again after they were programmed, with no erase in between
    // (contents loaded count as programmed). Real flash would hold the AND of both; a tool
    // must never do it. Devices without an erase command replace words whole and count none.
    quint64 programmedWithoutErase() const { return m_programmedWithoutErase; }

    // Bumped by every change, so the pty program knows when the state file is stale.
    quint64 generation() const { return m_generation; }
    void touch() { ++m_generation; }

private:
    quint32 storeWord(quint32 index, quint32 value);
    // Counts the words of one request that were programmed before, then marks them all.
    void noteProgrammed(const QList<quint32> &indices, const QList<bool> &withData);
    void setErased(quint32 index) { m_programmed[index] = false; }
    bool overlapsBootloaderBlocks(quint32 start, quint64 end) const;
    // Counts one request: a touch when it reached the bootloader's erase blocks, a hit (and a
    // refusal) when it reached the bootloader itself. Returns true when it was not refused.
    bool countRequest(bool touched, bool hit);

    SimDevice m_device;
    MemoryRange m_bootloaderBlocks;
    QList<quint32> m_program;
    // Programmed since the word's last erase.
    QList<bool> m_programmed;
    QByteArray m_eeprom;
    QByteArray m_config;
    QByteArray m_user;
    quint64 m_bootloaderHits = 0;
    quint64 m_bootloaderTouches = 0;
    quint64 m_programmedWithoutErase = 0;
    quint64 m_generation = 0;
};
