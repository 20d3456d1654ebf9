#include "bootlink.h"

#include "bootpacket.h"
#include "familytraits.h"
#include "linklog.h"

DeviceIdentity BootLink::readDeviceId(int family)
{
    quint32 address = 0x3FFFFE;
    quint16 count = 2;
    qsizetype needed = 2;
    if (family == FamilyCodes::Family24) {
        address = 0xFF0000;
        needed = 5;
    } else if (family == FamilyCodes::Family32) {
        address = 0xBF80F220;
        count = 1;
        needed = 4;
    }

    BootPacket request = BootPacket::readFlash(family, address, count);
    QByteArray reply;
    if (transaction(request.frame(), reply, 4, 1000) != LinkResult::Success)
        return {};
    if (reply.size() < needed) {
        qCWarning(lcLink, "Device id reply too short: %d bytes", int(reply.size()));
        return {};
    }

    const auto b = [&reply](int i) { return quint32(quint8(reply.at(i))); };
    DeviceIdentity id;
    if (family == FamilyCodes::Family24) {
        id.deviceId = b(0) | (b(1) << 8);
        id.revision = b(3) | ((b(4) & 1) << 8);
    } else if (family == FamilyCodes::Family32) {
        // Bits 12-19 and 20-31 of the id word.
        id.deviceId = (b(1) >> 4) | ((b(2) & 0x0F) << 4);
        id.revision = (b(2) >> 4) | (b(3) << 4);
    } else {
        const quint32 word = b(0) | (b(1) << 8);
        id.deviceId = word >> 5;
        id.revision = b(0) & 0x1F;
    }
    return id;
}
