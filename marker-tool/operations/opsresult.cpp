/*
 * Maps a memory operation's result code to the text shown for it, and hands every code it does not
 * name to the link's own texts.
 */
#include "opsresult.h"

#include "bootlink.h"

QString operationErrorText(int code)
{
    switch (code) {
    case OpsResult::RangeOutsideImage:
        return QStringLiteral("Range outside the memory image");
    case OpsResult::NoProgress:
        return QStringLiteral("Request too small to make progress");
    case OpsResult::BootloaderRegionUnsound:
        return QStringLiteral("Bootloader region cannot be protected");
    case OpsResult::TouchesBootloader:
        return QStringLiteral("Range reaches into the bootloader region");
    case OpsResult::EraseOffBlockGrid:
        return QStringLiteral("Range is not made of whole erase blocks");
    case OpsResult::WriteBlockTooLarge:
        return QStringLiteral("Bootloader buffer cannot hold one write block");
    case OpsResult::NoProgramData:
        return QStringLiteral("Image holds no program data");
    default:
        // ReplyLengthMismatch takes this path too, since it equals the link's value, so it gets
        // the link's wording.
        return BootLink::errorText(code);
    }
}
