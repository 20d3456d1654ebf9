#pragma once

// What every link exchange, memory operation and workflow step returns; BootLink::errorText
// gives its text. The link's and the operations' codes keep their numbers: a code without a
// name of its own shows as its number in status texts ("Write failure at 1A40: 4").
enum class Result : int {
    Success = 0,

    // --- The link ---
    PortOpenFailed = 3,
    WriteFailed = 4,
    RetryLimitReached = 5,
    TimedOut = 8,
    BadChecksum = 9,
    JunkInsteadOfStx = 15,
    // A data reply with a valid CRC but not the length its request asks for: its data cannot
    // be trusted to fill the range.
    ReplyLengthMismatch = 16,
    // An exchange was asked for while another one was in progress (from an event served
    // while the link waited); nothing was sent.
    Busy = 19,
    // The port closed under the exchange (the adapter pulled out, the cable's far end gone):
    // nothing more can be sent or received until it is opened again, so nobody retries.
    PortClosed = 25,

    // --- The memory operations ---
    // The person stopped the operation (Abort); never produced by the link itself.
    Aborted = 1,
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

    // --- The workflow steps (window, command line, markerctl) ---
    // Their numbers mean nothing outside this type: the command line's exit codes and
    // markerctl's are mapped at those edges. Kept apart from the codes above.
    // Connect: no marker answered, or its port could not be opened.
    ConnectFailed = 100,
    // Import: the file cannot be opened (the command line's unreadable file).
    FileUnreadable,
    // Import: the file opened but is no usable image.
    ImportFailed,
    // Erase Device: an erase failed.
    EraseFailed,
    // Firmware update (program): it failed.
    UpdateFailed,
    // Read Device: a read failed (the reader's text stands).
    ReadFailed,
    // Sync: the settings could not be written or did not read back as written.
    SyncFailed,
    // Verify: the block CRC exchange itself failed (no block could be judged).
    VerifyCrcExchangeFailed,
    // Verify: reading back EEPROM or configuration bytes failed.
    VerifyReadFailed,
    // Verify: program memory differed or could not be read back.
    VerifyFlashFailed,
    // Verify: EEPROM differed.
    VerifyEepromDiffered,
    // Verify: configuration bytes differed.
    VerifyConfigDiffered,
    // Refused: another operation on the marker is still running.
    SessionBusy,
    // The marker's device is not in devices.db: its memory layout is unknown, so nothing is
    // erased, written or compared.
    UnknownDevice,
    // Firmware update: written and verified, but the marker did not answer the connect after
    // its reset, so nothing it runs now was read.
    NoAnswerAfterReset,
    // The backup of the marker's EEPROM could not be saved: nothing was written to the marker.
    BackupFailed,
    // Restore: the backup could not be written to the marker or did not read back as written.
    RestoreFailed,
};

// The line itself failed (nothing could be sent, or the port is gone), not the bootloader's
// answer: asking again or reading back cannot help.
constexpr bool lineFailed(Result result)
{
    return result == Result::WriteFailed || result == Result::Busy
        || result == Result::PortClosed;
}
