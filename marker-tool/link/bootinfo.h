#pragma once

#include <QByteArray>
#include <QtGlobal>

// The bootloader's description of itself, from its ReadBootloaderInfo reply.
// All fields stay 0 when no reply was decoded.
struct BootInfo
{
    quint8 majorVersion = 0;
    quint8 minorVersion = 0;
    quint8 familyId = 0;
    // Bit 0: EraseFlash is implemented.
    quint16 commandMask = 0;
    quint32 startBootloader = 0;
    // The address after the bootloader.
    quint32 endBootloader = 0;
    // 0 when the bootloader does not report it.
    quint16 deviceId = 0;

    // A bootloader that answered reports a version other than 0.0.
    bool answered() const { return majorVersion != 0 || minorVersion != 0; }

    // A reply is 10 bytes, or 12 with the device id. The packet CRC starts from 0, so a 0x00
    // gained or lost at the front passes it: any other length is a damaged reply.
    static bool hasDecodableLength(qsizetype bytes) { return bytes == 10 || bytes == 12; }
    // Decodes a reply payload (CRC already removed); any other length than 10 or 12 bytes
    // counts as no reply.
    static BootInfo decode(const QByteArray &payload);
};
