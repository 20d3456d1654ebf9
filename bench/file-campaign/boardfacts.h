#pragma once

#include "simdevice.h"

#include <QtGlobal>

#include <array>

// The marker's board as its devices.db row and its bootloader describe it, written out here
// once more so that the campaign's expectations never come from the tool's own tables.
namespace FileCampaign::Board {

// Program memory [0, FlashEnd) in byte addresses, two bytes a word, erased words 0xFFFF.
constexpr quint32 FlashEnd = 0x10000;
constexpr quint16 BlankWord = 0xFFFF;
// The bootloader fills whole erase blocks [bootloaderStart(), FlashEnd); nothing of a file
// lands there. Where it starts is the simulated bootloader's own report, not a table of the
// tool's.
inline quint32 bootloaderStart()
{
    static const quint32 start = SimDevice::markerBoard().bootloader.start;
    return start;
}
// Program words the application may hold, below the bootloader.
inline quint32 applicationWords()
{
    return bootloaderStart() / 2;
}

constexpr quint32 EepromStart = 0xF00000;
constexpr quint32 EepromSize = 1024;
// The settings hold EEPROM offsets 0-511, the boot screen 512-1023.
constexpr quint32 BootScreenOffset = 512;
constexpr quint32 BootScreenBytes = 512;

constexpr quint32 ConfigStart = 0x300000;
constexpr quint32 ConfigSize = 14;

struct ConfigByte
{
    quint8 defaultValue;
    quint8 implementedBits;
};
// CONFIG1L ... CONFIG7H with their database defaults and implemented bits.
constexpr std::array<ConfigByte, ConfigSize> Config{{
    {0x00, 0x00}, {0x07, 0xCF}, {0x1F, 0x1F}, {0x1F, 0x1F}, {0x00, 0x00}, {0x83, 0x87},
    {0x85, 0xC5}, {0x00, 0x00}, {0x0F, 0x0F}, {0xC0, 0xC0}, {0x0F, 0x0F}, {0xE0, 0xE0},
    {0x0F, 0x0F}, {0x40, 0x40},
}};

// The firmware's version bytes in EEPROM, kept as shipped so that every connect is quiet.
constexpr int FirmwareVersionEntry = 220;

} // namespace FileCampaign::Board
