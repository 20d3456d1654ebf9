#include "bootlink.h"

#include "bootpacket.h"
#include "familytraits.h"

namespace {

constexpr int DeviceIdRetries = 4;
constexpr int DeviceIdTimeoutMs = 1000;

} // namespace

DeviceIdentity BootLink::readDeviceId(int family)
{
    const DeviceIdLocation &location = familyTraits(family).deviceId;
    const BootPacket request = BootPacket::readFlash(family, location.address, location.count);
    QByteArray reply;
    // A reply of another length is a damaged one (a 0x00 gained or lost at the front passes
    // the CRC): decoding it would give a plausible but wrong id.
    if (transaction(BootLink::framePacket(request), reply, DeviceIdRetries, DeviceIdTimeoutMs,
                    location.replyBytes)
        != Result::Success)
        return {};

    DeviceIdentity id;
    id.answered = true;
    location.decode(reinterpret_cast<const quint8 *>(reply.constData()), &id.deviceId,
                    &id.revision);
    return id;
}
