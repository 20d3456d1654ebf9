/*
 * Translates between markerctl's exit codes and the words used for them in tables and JSON, and
 * maps each workflow Result to the exit code markerctl reports. Several Results share one code, so
 * a script learns the kind of failure but not the step that failed.
 */
#include "ctlexit.h"

// Each enumerator has its word. The text after the switch is reached only for a value outside the
// enumerators, such as a cast integer.
QString exitName(CtlExit code)
{
    switch (code) {
    case CtlExit::Success: return QStringLiteral("success");
    case CtlExit::MixedFailures: return QStringLiteral("failures");
    case CtlExit::Usage: return QStringLiteral("usage");
    case CtlExit::FileUnreadable: return QStringLiteral("file-unreadable");
    case CtlExit::FileInvalid: return QStringLiteral("file-invalid");
    case CtlExit::NoMarker: return QStringLiteral("no-marker");
    case CtlExit::UnknownDevice: return QStringLiteral("unknown-device");
    case CtlExit::OperationFailed: return QStringLiteral("operation-failed");
    case CtlExit::VerifyMismatch: return QStringLiteral("verify-mismatch");
    case CtlExit::NeedsPerson: return QStringLiteral("needs-person");
    case CtlExit::Aborted: return QStringLiteral("aborted");
    case CtlExit::OutputUnwritable: return QStringLiteral("output-unwritable");
    case CtlExit::NoAnswerAfterReset: return QStringLiteral("no-answer-after-reset");
    case CtlExit::SettingsDiffer: return QStringLiteral("settings-differ");
    }
    return QStringLiteral("failure");
}

// This never returns MixedFailures, Usage, NoMarker, NeedsPerson or SettingsDiffer. Every Result
// not handled specially becomes OperationFailed.
CtlExit exitFor(Result result)
{
    switch (result) {
    case Result::Success: return CtlExit::Success;
    case Result::FileUnreadable: return CtlExit::FileUnreadable;
    case Result::ImportFailed: return CtlExit::FileInvalid;
    // Flash, EEPROM and configuration differences all collapse into one code.
    case Result::VerifyFlashFailed:
    case Result::VerifyEepromDiffered:
    case Result::VerifyConfigDiffered: return CtlExit::VerifyMismatch;
    case Result::Aborted: return CtlExit::Aborted;
    case Result::UnknownDevice: return CtlExit::UnknownDevice;
    case Result::NoAnswerAfterReset: return CtlExit::NoAnswerAfterReset;
    // A failed backup counts as an output that could not be written, the same code as an
    // unwritable read or settings file.
    case Result::BackupFailed: return CtlExit::OutputUnwritable;
    // A failed connect is told apart by the caller, which knows whether a port was found.
    case Result::ConnectFailed:
    case Result::VerifyCrcExchangeFailed:
    case Result::VerifyReadFailed:
    case Result::EraseFailed:
    case Result::UpdateFailed:
    case Result::ReadFailed:
    case Result::SyncFailed:
    case Result::RestoreFailed:
    case Result::SessionBusy: return CtlExit::OperationFailed;
    // The link's and the operations' own results: a workflow normally turns them into its
    // outcome; any that comes through is a failed operation on the marker.
    case Result::PortOpenFailed:
    case Result::WriteFailed:
    case Result::RetryLimitReached:
    case Result::TimedOut:
    case Result::BadChecksum:
    case Result::JunkInsteadOfStx:
    case Result::ReplyLengthMismatch:
    case Result::Busy:
    case Result::PortClosed:
    case Result::RangeOutsideImage:
    case Result::NoProgress:
    case Result::BootloaderRegionUnsound:
    case Result::TouchesBootloader:
    case Result::EraseOffBlockGrid:
    case Result::WriteBlockTooLarge:
    case Result::NoProgramData: return CtlExit::OperationFailed;
    }
    // Reached only for a value outside the Result enumerators.
    return CtlExit::OperationFailed;
}
