#pragma once

#include <QByteArray>
#include <QtGlobal>

// A request to the bootloader: command code, then for most commands a 32-bit little-endian
// address in bytes 1-4 and an 8-bit (byte 5) or 16-bit (bytes 5-6) count, then any data.
// It stays a plain byte array so that appending data is an ordinary append.
class BootPacket : public QByteArray
{
public:
    enum Command : quint8 {
        ReadBootloaderInfo = 0x00,
        ReadFlash = 0x01,
        ReadFlashCrc = 0x02,
        EraseFlash = 0x03,
        WriteFlash = 0x04,
        ReadEeprom = 0x05,
        WriteEeprom = 0x06,
        WriteConfig = 0x07,
        BulkErase = 0x0B,
    };

    // The command code followed by a zeroed header of the command's length.
    explicit BootPacket(Command command);

    static int headerLength(Command command);

    Command command() const { return isEmpty() ? ReadBootloaderInfo : Command(quint8(at(0))); }

    void setAddress(quint32 address);
    quint32 address() const;
    // 16-bit count: ReadFlash, ReadFlashCrc, ReadEeprom, WriteEeprom.
    void setCount(quint16 count);
    quint16 count() const;
    // 8-bit count: EraseFlash, WriteFlash, WriteConfig.
    void setBlocks(quint8 blocks);
    int blocks() const;
    // Everything after the first six bytes.
    int dataLength() const { return int(size()) - 6; }

    // The wire frame of this packet. A WriteConfig count always matches the data it carries.
    QByteArray frame();

    // Builders that apply each family's address and count conventions.
    static BootPacket readFlash(int family, quint32 address, quint16 count);
    static BootPacket readFlashCrc(int family, quint32 address, quint16 blockCount);
    // address is the start of the highest erase block; the bootloader erases downwards.
    static BootPacket eraseFlash(quint32 address, quint8 blocks);
    static BootPacket writeFlash(int family, quint32 address, const QByteArray &data,
                                 int writeBlockSize, int bytesPerWordFlash);
    static BootPacket readEeprom(quint32 address, quint16 count);
    static BootPacket writeEeprom(quint32 address, const QByteArray &data);
    static BootPacket writeConfig(quint32 address, const QByteArray &data);
    static BootPacket bulkErase() { return BootPacket(BulkErase); }

    // Write blocks that dataLength bytes (after the header) cover; 0 for a zero block size.
    static int writeFlashBlockCount(int family, int dataLength, int writeBlockSize,
                                    int bytesPerWordFlash);
    // Family32 reads address program memory through its kseg1 alias.
    static quint32 readAddress(int family, quint32 address);

private:
    void ensureSize(qsizetype n);
    void putLe(qsizetype offset, quint32 value, int bytes);
};
