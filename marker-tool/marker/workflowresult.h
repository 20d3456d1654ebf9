#pragma once

// What a workflow step of the window, the command line or markerctl returns. The command line
// passes it on as its exit code, so the numbers are fixed; two steps may share one number, but
// within a step each number means one thing.
enum class WorkflowResult : int {
    Success = 0,
    // Verify: the block CRC exchange itself failed (no block could be judged).
    VerifyCrcExchangeFailed = 1,
    // Connect: no marker answered, or its port could not be opened.
    ConnectFailed = -1,
    // Verify: reading back EEPROM, configuration bytes or failing blocks failed.
    VerifyReadFailed = -1,
    // Import: the file cannot be opened (the command line's unreadable file).
    FileUnreadable = -2,
    // Import: the file opened but is no usable image.
    ImportFailed = -3,
    // Erase Device: an erase failed.
    EraseFailed = -4,
    // Firmware update (program): it failed.
    UpdateFailed = -5,
    // Read Device: a read failed (the reader's text stands).
    ReadFailed = -6,
    // Sync: the settings could not be written or did not read back as written.
    SyncFailed = -7,
    // Verify: program memory differed or could not be read back.
    VerifyFlashFailed = -10,
    // Verify: EEPROM differed.
    VerifyEepromDiffered = -11,
    // Verify: configuration bytes differed.
    VerifyConfigDiffered = -12,
    // Refused: another operation on the marker is still running.
    Busy = -20,
};

// The number a command line exits with.
constexpr int exitCode(WorkflowResult result)
{
    return int(result);
}
