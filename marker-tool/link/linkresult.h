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
    // A data reply with a valid CRC but not the length its request asks for.
    ReplyLengthMismatch = 16,
    // An exchange was asked for while another one was in progress (from an event served
    // while the link waited); nothing was sent.
    Busy = 19,
};
}

// Result of a memory operation that the user aborted; never produced by the link.
constexpr int OperationAborted = 1;
