/*
 * Maps each Result to the text used in status lines and diagnostics. Codes with no text of their
 * own return their number. The codes of the link and of the memory operations name the failure,
 * and the workflow codes name the step that failed.
 */
#include "bootlink.h"

// Every member has a case, so a new one cannot go without a text.
QString BootLink::errorText(Result code)
{
    switch (code) {
    // These four share one case and show as bare numbers. For example, WriteFailed gives "4",
    // which callers place after their own words, as in "Write failure at 1A40: 4".
    case Result::Success:
    case Result::Aborted:
    case Result::PortOpenFailed:
    case Result::WriteFailed: return QString::number(int(code));
    case Result::RetryLimitReached: return QStringLiteral("Retry limit reached");
    case Result::TimedOut: return QStringLiteral("Timed out");
    case Result::BadChecksum: return QStringLiteral("Bad checksum");
    case Result::JunkInsteadOfStx: return QStringLiteral("Received junk instead of STX");
    case Result::ReplyLengthMismatch: return QStringLiteral("Reply of unexpected length");
    case Result::Busy: return QStringLiteral("Busy with another exchange");
    // Unlike WriteFailed, which shows only its number, a closed port gets a full sentence, since
    // lineFailed treats it as a failure of the line that asking again cannot help.
    case Result::PortClosed:
        return QStringLiteral("The serial port closed (USB cable or adapter unplugged)");

    // These are refusals by the memory operations; each names the rule that the requested range or
    // the image broke.
    case Result::RangeOutsideImage: return QStringLiteral("Range outside the memory image");
    case Result::NoProgress: return QStringLiteral("Request too small to make progress");
    case Result::BootloaderRegionUnsound:
        return QStringLiteral("Bootloader region cannot be protected");
    case Result::TouchesBootloader:
        return QStringLiteral("Range reaches into the bootloader region");
    case Result::EraseOffBlockGrid:
        return QStringLiteral("Range is not made of whole erase blocks");
    case Result::WriteBlockTooLarge:
        return QStringLiteral("Bootloader buffer cannot hold one write block");
    case Result::NoProgramData: return QStringLiteral("Image holds no program data");

    // The workflows show their own texts; these name the outcome in diagnostics.
    case Result::ConnectFailed: return QStringLiteral("Connect failed");
    // FileUnreadable and the codes after it take their numbers implicitly from ConnectFailed =
    // 100, so these cases do not depend on the exact values.
    case Result::FileUnreadable: return QStringLiteral("File cannot be opened");
    case Result::ImportFailed: return QStringLiteral("Import failed");
    case Result::EraseFailed: return QStringLiteral("Erase failed");
    case Result::UpdateFailed: return QStringLiteral("Update failed");
    case Result::ReadFailed: return QStringLiteral("Read failed");
    case Result::SyncFailed: return QStringLiteral("Sync failed");
    case Result::VerifyCrcExchangeFailed: return QStringLiteral("Verify: CRC exchange failed");
    case Result::VerifyReadFailed: return QStringLiteral("Verify: read failed");
    case Result::VerifyFlashFailed:
        return QStringLiteral("Verify: program memory differed or unread");
    case Result::VerifyEepromDiffered: return QStringLiteral("Verify: EEPROM differed");
    case Result::VerifyConfigDiffered: return QStringLiteral("Verify: configuration differed");
    // SessionBusy refuses a whole workflow step, while Busy above is one link exchange overlapping
    // another.
    case Result::SessionBusy: return QStringLiteral("Busy with another operation");
    case Result::UnknownDevice: return QStringLiteral("Device not in devices.db");
    case Result::NoAnswerAfterReset:
        return QStringLiteral("No answer after the reset that followed the write");
    case Result::BackupFailed: return QStringLiteral("Backup failed");
    case Result::RestoreFailed: return QStringLiteral("Restore failed");
    }
    // A value outside the members (never made by this program) shows as its number.
    return QString::number(int(code));
}
