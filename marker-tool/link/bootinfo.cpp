/*
 * Decodes the bootloader's info reply. Bytes 0-1 give its length (little-endian), 2 the major
 * version and 3 the minor. The low nibble of byte 5 is the family; its high nibble with byte 4
 * forms the command mask. Bytes 6-9 hold the start address and bytes 10-11 an optional device id.
 */
#include "bootinfo.h"

#include "linklog.h"

BootInfo BootInfo::decode(const QByteArray &payload)
{
    BootInfo info;
    // Too short and an odd length are logged apart, but both return the zeroed info, which
    // answered() reports as no reply.
    if (payload.size() < 10) {
        qCWarning(lcLink, "Bootloader info too short: %d bytes", int(payload.size()));
        return info;
    }
    if (!hasDecodableLength(payload.size())) {
        qCWarning(lcLink, "Bootloader info of %d bytes; expected 10 or 12.", int(payload.size()));
        return info;
    }
    const auto p = [&payload](int i) { return quint32(quint8(payload.at(i))); };
    info.minorVersion = quint8(p(3));
    info.majorVersion = quint8(p(2));
    info.familyId = quint8(p(5) & 0x0F);
    // Example: byte 5 = 0x31 and byte 4 = 0x01 give family 1 and command mask 0x3001.
    info.commandMask = quint16(((p(5) & 0xF0) << 8) | p(4));
    info.startBootloader = p(6) | (p(7) << 8) | (p(8) << 16) | (p(9) << 24);
    info.endBootloader = info.startBootloader + (p(0) | (p(1) << 8));
    if (payload.size() == 12)
        info.deviceId = quint16(p(10) | (p(11) << 8));
    qCWarning(lcLink, "Firmware v%d.%02d at address %x to %x.", info.majorVersion,
              info.minorVersion, info.startBootloader, info.endBootloader);
    return info;
}
