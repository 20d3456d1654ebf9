#pragma once

#include "linkresult.h"

#include <QString>

// Results of the memory operations beyond the link's own codes (LinkResult) and the user's
// abort (OperationAborted, 1). Chosen apart from every LinkResult value.
namespace OpsResult {
enum Code : int {
    // A reply carried a valid CRC but not the bytes asked for: its data cannot be trusted
    // to fill the range, so the operation stops rather than report stale memory as read.
    ReplyLengthMismatch = LinkResult::ReplyLengthMismatch,
    // The range does not fit the memory image (a device larger than the image can hold).
    RangeOutsideImage = 17,
    // The request size or range leaves the loop unable to advance.
    NoProgress = 18,
    // The bootloader's own region is empty, wraps or lies outside program memory: nothing
    // can be kept away from it, so nothing is erased or written.
    BootloaderRegionUnsound = 20,
    // An erase or write would reach into the (widened) bootloader region.
    TouchesBootloader = 21,
    // An erase range that does not start and end on the erase-block grid: the bootloader
    // erases whole blocks, so it would take memory outside the range with it.
    EraseOffBlockGrid = 22,
    // One write block does not fit the bootloader's request buffer, and WriteFlash counts
    // whole blocks, so no packet could carry it.
    WriteBlockTooLarge = 23,
    // The image holds no program data (a file picked by mistake, an import that found
    // nothing): writing it would only erase the firmware.
    NoProgramData = 24,
};
}

// The text of a memory operation's result: the link's texts, plus the codes above.
QString operationErrorText(int code);
