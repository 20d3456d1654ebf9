#pragma once

#include "simdevice.h"

#include <QByteArray>
#include <QList>

// The target's memory: program words, EEPROM, configuration and user-id bytes, laid out for a
// SimDevice. Program memory behaves like flash: erasing sets words blank, programming can only
// clear bits. The bootloader's own region is protected, as a real bootloader protects itself:
// touching it is refused and counted, so tests can assert that the tool never tries.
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
    // (that part is left untouched) and counts such requests.
    bool eraseBlock(quint32 blockAddress);
    bool programBytes(quint32 address, const QByteArray &bytes);   // Family16-style bytes
    bool programWords(quint32 address, const QList<quint32> &words); // word-addressed families
    void eraseApplication(); // every program word outside the bootloader

    quint64 bootloaderHits() const { return m_bootloaderHits; }
    void countBootloaderHit() { ++m_bootloaderHits; }

    // Bumped by every change, so the pty program knows when the state file is stale.
    quint64 generation() const { return m_generation; }
    void touch() { ++m_generation; }

private:
    quint32 storeWord(quint32 index, quint32 value);

    SimDevice m_device;
    QList<quint32> m_program;
    QByteArray m_eeprom;
    QByteArray m_config;
    QByteArray m_user;
    quint64 m_bootloaderHits = 0;
    quint64 m_generation = 0;
};
