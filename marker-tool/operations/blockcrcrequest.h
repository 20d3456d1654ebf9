#pragma once

#include "readretry.h"

#include <QByteArray>
#include <QtGlobal>

class BootLink;
class DeviceProfile;

// One ReadFlashCrc request: the bootloader's CRCs of `blocks` erase blocks counted from start,
// exactly two bytes per block in crcs. The request changes nothing on the marker, so a reply
// that is lost, damaged or of the wrong length is asked for again, up to retries times.
// Returns 0 or the last failure's code (crcs then empty).
int requestBlockCrcs(BootLink &link, const DeviceProfile &profile, quint32 start,
                     quint32 blocks, QByteArray &crcs, int retries = ReadRetry::Retries);
