#pragma once

// Result of every link operation; 0 is success. Memory operations add 1 for a user abort.
namespace LinkResult {
enum Code : int {
    Success = 0,
    PortOpenFailed = 3,
    WriteFailed = 4,
    RetryLimitReached = 5,
    TimedOut = 8,
    BadChecksum = 9,
    JunkInsteadOfStx = 15,
};
}

// Result of a memory operation that the user aborted; never produced by the link.
constexpr int OperationAborted = 1;
