/*
 * Connects the parsed command line to the controller and turns the outcome into a process exit
 * code. runCommandLineSequence copies the requested steps into an UnattendedSteps, runs them
 * through the window's controller, and maps the single Result through commandLineExitCode.
 * encodeFirmwareFile is a separate path that needs no window and reports only on standard error.
 */
#include "commandlinerun.h"

#include "firmwarecodec.h"
#include "mainwindow.h"
#include "markercontroller.h"

#include <QFileInfo>

#include <cstdio>

namespace {
void writeError(const QString &text)
{
    // The newline is appended and stderr flushed at once, so the message is out before main
    // returns with the code.
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}
} // namespace

int runCommandLineSequence(MainWindow &window, const CommandLine &c)
{
    UnattendedSteps steps;
    steps.erase = c.erase;
    steps.program = c.program;
    steps.verify = c.verify;
    steps.fileName = c.fileName;
    // "--yes" becomes nobodyAnswers. The port name is not copied, because the window already
    // received it through its options when it was built.
    steps.nobodyAnswers = c.yes;
    return commandLineExitCode(window.controller().runUnattended(steps));
}

int commandLineExitCode(Result result)
{
    // Every enumerator is listed and there is no default, so a compiler can warn when a new Result
    // value gets no mapping.
    switch (result) {
    case Result::Success: return 0;
    case Result::ConnectFailed: return -1;
    case Result::FileUnreadable: return -2;
    case Result::ImportFailed: return -3;
    case Result::EraseFailed: return -4;
    // A backup that could not be saved stops the program step before anything is written.
    case Result::UpdateFailed:
    // UpdateFailed falls through to here, so both it and BackupFailed give -5.
    case Result::BackupFailed: return -5;
    case Result::ReadFailed: return -6;
    case Result::SyncFailed:
    case Result::RestoreFailed: return -7;
    case Result::VerifyCrcExchangeFailed: return 1;
    // This shares -1 with ConnectFailed, so -1 alone does not say which step failed.
    case Result::VerifyReadFailed: return -1;
    case Result::VerifyFlashFailed: return -10;
    case Result::VerifyEepromDiffered: return -11;
    case Result::VerifyConfigDiffered: return -12;
    case Result::UnknownDevice: return -13;
    case Result::NoAnswerAfterReset: return -14;
    case Result::SessionBusy: return -20;

    // A step turns what its link and operations return into its own outcome, so these never
    // end one; should one do so, it still fails the run, with the number its texts show.
    case Result::Aborted:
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
    case Result::NoProgramData: break;
    }
    // Results without their own case reach this line and return their raw enum value.
    return int(result);
}

int encodeFirmwareFile(const QString &hexFile)
{
    // isFile is false both for a missing path and for a folder, so each gets "Cannot open" and
    // exit code 1.
    if (!QFileInfo(hexFile).isFile()) {
        writeError(QStringLiteral("Cannot open %1").arg(hexFile));
        return 1;
    }
    // Any non-zero return from encodeFile counts as a failure. The output name is always the
    // codec's fixed EncodedFileName.
    if (FirmwareCodec().encodeFile(hexFile) != 0) {
        writeError(QStringLiteral("Could not make %1 from %2: not a whole HEX file, or the "
                                  "folder is not writable")
                       .arg(QLatin1String(FirmwareCodec::EncodedFileName), hexFile));
        return 1;
    }
    // The success line also goes to stderr, which leaves standard output empty.
    writeError(QStringLiteral("Wrote %1").arg(QLatin1String(FirmwareCodec::EncodedFileName)));
    return 0;
}
