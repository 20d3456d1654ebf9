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
};
}

// The text of a memory operation's result: the link's texts, plus the codes above.
QString operationErrorText(int code);
