#pragma once

#include "result.h"

#include <QByteArray>
#include <QtGlobal>

class BootLink;
class DeviceProfile;

// One ReadFlashCrc request: the bootloader's CRCs of `blocks` erase blocks counted from start,
// exactly two bytes per block in crcs. The request changes nothing on the marker, so a reply
// that is lost, damaged or of the wrong length is asked for again, up to retries times. A fixed
// count, not the line adaptation's rule: a bootloader may leave some requests (off the
// erase-block grid) unanswered on purpose, which is no stall to reset.
// Returns Success or the last failure (crcs then empty).
// A request that could not be sent ends at once with WriteFailed, or Busy while the link serves
// its idle hook.
Result requestBlockCrcs(BootLink &link, const DeviceProfile &profile, quint32 start, quint32 blocks,
                        QByteArray &crcs, int retries = 4);

// The CRC of one block in such a reply, or in CRCs computed the same way: low byte first.
inline quint16 blockCrcAt(const QByteArray &crcs, qsizetype block)
{
    return quint16(quint8(crcs.at(2 * block)) | (quint8(crcs.at(2 * block + 1)) << 8));
}
