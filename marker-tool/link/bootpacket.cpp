/*
 * Builds bootloader requests as plain byte arrays. The constructor lays down the command code and
 * a zeroed header. Setters write little-endian fields and grow the array when needed. The static
 * builders fill these fields using each family's row from familyTraits(). frame() then passes the
 * bytes to BootLink::framePacket() for sending.
 */
#include "bootpacket.h"

#include "bootlink.h"
#include "familytraits.h"

BootPacket::BootPacket(Command command)
    : QByteArray(headerLength(command), '\0')
{
    (*this)[0] = char(command);
}

// The header is the command byte plus a 4-byte address plus the count: 1+4+2 = 7 bytes for 16-bit
// counts and 1+4+1 = 6 for 8-bit ones. An unknown code gets only the command byte.
int BootPacket::headerLength(Command command)
{
    switch (command) {
    case ReadBootloaderInfo:
    case BulkErase:
        return 1;
    case ReadFlash:
    case ReadFlashCrc:
    case ReadEeprom:
    case WriteEeprom:
        return 7;
    case EraseFlash:
    case WriteFlash:
    case WriteConfig:
        return 6;
    }
    return 1;
}

void BootPacket::ensureSize(qsizetype n)
{
    if (size() < n)
        resize(n, '\0');
}

// Writes the low byte first, so setAddress(0x1D000000) stores 00 00 00 1D in bytes 1-4.
void BootPacket::putLe(qsizetype offset, quint32 value, int bytes)
{
    ensureSize(offset + bytes);
    for (int i = 0; i < bytes; ++i)
        (*this)[offset + i] = char((value >> (8 * i)) & 0xFF);
}

void BootPacket::setAddress(quint32 address)
{
    putLe(1, address, 4);
}

quint32 BootPacket::address() const
{
    if (size() < 5)
        return 0;
    quint32 a = 0;
    for (int i = 0; i < 4; ++i)
        a |= quint32(quint8(at(1 + i))) << (8 * i);
    return a;
}

void BootPacket::setCount(quint16 count)
{
    putLe(5, count, 2);
}

quint16 BootPacket::count() const
{
    if (size() < 7)
        return 0;
    return quint16(quint8(at(5)) | (quint8(at(6)) << 8));
}

void BootPacket::setBlocks(quint8 blocks)
{
    putLe(5, blocks, 1);
}

int BootPacket::blocks() const
{
    return size() < 6 ? 0 : quint8(at(5));
}

QByteArray BootPacket::frame()
{
    // This changes the packet itself, so a WriteConfig count matches whatever data it holds at
    // framing time.
    if (command() == WriteConfig)
        setBlocks(quint8(dataLength()));
    return BootLink::framePacket(*this);
}

quint32 BootPacket::readAddress(int family, quint32 address)
{
    // Family32's alias is 0x80000000, which turns 0x1D000000 into 0x9D000000; the other rows have
    // alias 0 and leave the address unchanged.
    return address | familyTraits(family).readAddressAlias;
}

BootPacket BootPacket::readFlash(int family, quint32 address, quint16 count)
{
    BootPacket p(ReadFlash);
    p.setAddress(readAddress(family, address));
    p.setCount(count);
    return p;
}

BootPacket BootPacket::readFlashCrc(int family, quint32 address, quint16 blockCount)
{
    BootPacket p(ReadFlashCrc);
    p.setAddress(readAddress(family, address));
    p.setCount(blockCount);
    return p;
}

BootPacket BootPacket::eraseFlash(quint32 address, quint8 blocks)
{
    BootPacket p(EraseFlash);
    p.setAddress(address);
    p.setBlocks(blocks);
    return p;
}

int BootPacket::writeFlashBlockCount(int family, int dataLength, int writeBlockSize,
                                     int bytesPerWordFlash)
{
    if (writeBlockSize <= 0 || dataLength <= 0)
        return 0;
    if (bytesPerWordFlash <= 0)
        return 0;
    // Whole program words of the data, in address units, per write block. (For the 32-bit
    // family the padding bytes before the data never make up a word of their own.)
    const int addresses =
        (dataLength / bytesPerWordFlash) * int(familyTraits(family).addressesPerWord);
    // Family32 with 256 data bytes: dataLength is 259 including padding, 259/4 = 64 words, x4 =
    // 256 addresses, and a 128-address block size gives 2 blocks; the integer divisions drop
    // partial words and blocks.
    return addresses / writeBlockSize;
}

BootPacket BootPacket::writeFlash(int family, quint32 address, const QByteArray &data,
                                  int writeBlockSize, int bytesPerWordFlash)
{
    BootPacket p(WriteFlash);
    p.setAddress(address);
    // Some bootloaders expect their data word-aligned after the 6-byte header.
    p.append(familyTraits(family).writePaddingBytes, '\0');
    p.append(data);
    // Set last because dataLength() must include the padding and data just appended.
    p.setBlocks(quint8(writeFlashBlockCount(family, p.dataLength(), writeBlockSize,
                                            bytesPerWordFlash)));
    return p;
}

BootPacket BootPacket::readEeprom(quint32 address, quint16 count)
{
    BootPacket p(ReadEeprom);
    p.setAddress(address);
    p.setCount(count);
    return p;
}

BootPacket BootPacket::writeEeprom(quint32 address, const QByteArray &data)
{
    BootPacket p(WriteEeprom);
    p.setAddress(address);
    // Counts the raw data bytes, and is set before the append while the packet is still only its
    // 7-byte header.
    p.setCount(quint16(data.size()));
    p.append(data);
    return p;
}

BootPacket BootPacket::writeConfig(quint32 address, const QByteArray &data)
{
    BootPacket p(WriteConfig);
    p.setAddress(address);
    p.append(data);
    p.setBlocks(quint8(p.dataLength()));
    return p;
}
