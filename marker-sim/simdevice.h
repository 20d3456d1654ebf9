#pragma once

#include "familytraits.h"
#include "memoryrange.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the simulated target is: the facts its bootloader reports and the memory it has.
// Ranges are half-open in the family's address units (words for Family14, bytes otherwise).
class DeviceProfile;

struct SimDevice
{
    QString partName;
    int family = DeviceFamily::Family16;
    quint16 deviceId = 0;
    quint16 revision = 0;

    // Bootloader self-description.
    quint8 majorVersion = 1;
    quint8 minorVersion = 0;
    quint16 commandMask = 0x0001;
    bool bootInfoHasDeviceId = false;
    MemoryRange bootloader;

    quint32 bytesPerWordFlash = 2;
    quint32 writeBlockSize = 64;
    quint32 eraseBlockSize = 1024;

    MemoryRange flash;
    MemoryRange eeprom;
    MemoryRange config; // empty when the configuration lives in program memory
    MemoryRange user;
    MemoryRange gpr;
    // Configuration bytes as the device ships, from the first configuration address on.
    QByteArray configDefaults;

    // The marker's control board, the device every default of the simulator describes. Its
    // row of devices.db, found by this id and family, is the one description of it.
    static constexpr quint16 MarkerBoardId = 0x613;
    static constexpr int MarkerBoardFamily = DeviceFamily::Family16;
    // What its bootloader reports beyond the row.
    static constexpr quint16 MarkerBoardRevision = 2;

    // The board for programs that simulate it in-process (tests, benchmarks, fuzzers): its row
    // from the devices.db of simCatalogFolders(), as fromProfile() completes it. Read once.
    // Stops the program when the row cannot be read, as nothing else would be the board.
    static SimDevice markerBoard();
    // A device row as the simulated bootloader completes it: its region the top erase blocks of
    // program memory that hold at least 1 KiB (256 words on Family14), below the
    // configuration page when that lives in flash; version 1.05; EraseFlash implemented except
    // on the Family14 part that lacks it (device id 0x0A2).
    static SimDevice fromProfile(const DeviceProfile &profile);

    // The family's rules, as the tool reads them too.
    const FamilyTraits &traits() const { return familyTraits(family); }
    // Address units per program word, and bytes per program word on the wire.
    quint32 addressesPerWord() const;
    quint32 wireBytesPerWord() const;
    // Value of an erased word, and the mask of the bits a word can hold.
    quint32 blankValue() const;
    bool hasEraseCommand() const;
    // Largest request, in bytes, the bootloader can hold in its RAM.
    quint32 maxPacketSize() const;
    // The erase blocks that hold any of the bootloader (erase blocks sit on multiples of their
    // size from address 0), within program memory. A tool must keep out of all of it: erasing
    // one of these blocks would take the bootloader with it.
    MemoryRange bootloaderBlocks() const;
    // Bytes of WriteFlash data one write block takes on the wire.
    quint32 writeBlockBytes() const;

    // Where BootLink::readDeviceId looks for this family's id words, and what it finds there.
    quint32 deviceIdAddress() const;
    QByteArray deviceIdBytes() const;

    // The ReadBootloaderInfo reply payload.
    QByteArray bootInfoPayload() const;
};
