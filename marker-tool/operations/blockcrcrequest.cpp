#include "blockcrcrequest.h"

#include "bootlink.h"
#include "bootpacket.h"
#include "deviceprofile.h"
#include "opslog.h"
#include "progressrule.h"
#include "result.h"

namespace {
constexpr int CrcReplyTimeoutMs = 1000;
}

Result requestBlockCrcs(BootLink &link, const DeviceProfile &profile, quint32 start, quint32 blocks,
                        QByteArray &crcs, int retries)
{
    crcs.clear();
    const QByteArray frame =
        BootPacket::readFlashCrc(profile.family, start, quint16(blocks)).frame();
    Result result = Result::Success;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (attempt > 0) {
            qCWarning(lcOps, "CRC verify [%X - %X) failed (%s); asking again, retry %d of %d",
                      start, start + blocks * profile.eraseBlockSize,
                      qPrintable(BootLink::errorText(result)), attempt, retries);
        }
        if (const Result written = link.writePacket(frame); written != Result::Success)
            return written;
        const int timeoutMs =
            CrcReplyTimeoutMs + (attempt > 0 ? int(link.transmitTimeMs(frame.size())) : 0);
        // No packet CRC protects this reply: only its exact length shows a byte lost or gained,
        // which would shift every value after it and leave blocks without a value unchecked.
        result = link.readPacketRawOfLength(crcs, timeoutMs, qsizetype(2 * blocks));
        if (!ProgressRule::mendable(result))
            break;
    }
    if (result != Result::Success)
        crcs.clear();
    return result;
}
