#include "commandlinerun.h"

#include "connectionworkflow.h"
#include "deviceactions.h"
#include "firmwarecodec.h"
#include "firmwarefileimport.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "mainwindow.h"
#include "markersession.h"
#include "personinterface.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {
void writeError(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

Result program(MainWindow &window, const CommandLine &commandLine)
{
    FirmwareUpdate &update = window.firmwareUpdate();
    if (isFirmwareFile(commandLine.fileName))
        return update.updateFirmware(commandLine.fileName);
    if (!commandLine.yes) {
        const Result result = update.updateFirmware();
        // Unattended, a program step that wrote nothing has failed, whatever the reason.
        if (result == Result::Success && update.lastCancelled()) {
            window.session().person().status(
                QStringLiteral("No firmware file chosen: nothing programmed"));
            return Result::UpdateFailed;
        }
        return result;
    }
    if (commandLine.fileName.isEmpty()) {
        window.session().person().status(
            QStringLiteral("No firmware file given: nothing to program"));
        return Result::UpdateFailed;
    }
    return update.writeImage(nullptr);
}

// The steps in order; the first that does not succeed ends the sequence.
Result runSteps(MainWindow &window, const CommandLine &c)
{
    QCoreApplication::processEvents();
    if (const Result r = window.workflow().connectForCommandLine(); r != Result::Success)
        return r;
    QCoreApplication::processEvents();

    if ((c.program || c.verify) && !c.fileName.isEmpty()) {
        const Result imported = isFirmwareFile(c.fileName)
            ? importFirmwareFile(window.session(), window.hexImport(), c.fileName)
            : window.hexImport().importHexFile(c.fileName);
        QCoreApplication::processEvents();
        if (imported != Result::Success)
            return imported;
    }
    if (c.erase) {
        if (const Result r = window.deviceActions().eraseDevice(); r != Result::Success)
            return r;
    }
    if (c.program) {
        if (const Result r = program(window, c); r != Result::Success)
            return r;
    }
    if (c.verify)
        return window.deviceActions().verifyDevice(true, false);
    return Result::Success;
}
} // namespace

int runCommandLineSequence(MainWindow &window, const CommandLine &c)
{
    return commandLineExitCode(runSteps(window, c));
}

int commandLineExitCode(Result result)
{
    switch (result) {
    case Result::Success: return 0;
    case Result::ConnectFailed: return -1;
    case Result::FileUnreadable: return -2;
    case Result::ImportFailed: return -3;
    case Result::EraseFailed: return -4;
    case Result::UpdateFailed: return -5;
    case Result::ReadFailed: return -6;
    case Result::SyncFailed: return -7;
    case Result::VerifyCrcExchangeFailed: return 1;
    case Result::VerifyReadFailed: return -1;
    case Result::VerifyFlashFailed: return -10;
    case Result::VerifyEepromDiffered: return -11;
    case Result::VerifyConfigDiffered: return -12;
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
    case Result::RangeOutsideImage:
    case Result::NoProgress:
    case Result::BootloaderRegionUnsound:
    case Result::TouchesBootloader:
    case Result::EraseOffBlockGrid:
    case Result::WriteBlockTooLarge:
    case Result::NoProgramData: break;
    }
    return int(result);
}

int encodeFirmwareFile(const QString &hexFile)
{
    if (!QFileInfo(hexFile).isFile()) {
        writeError(QStringLiteral("Cannot open %1").arg(hexFile));
        return 1;
    }
    if (FirmwareCodec().encodeFile(hexFile) != 0) {
        writeError(QStringLiteral("Could not make %1 from %2: not a whole HEX file, or the "
                                  "folder is not writable")
                       .arg(QLatin1String(FirmwareCodec::EncodedFileName), hexFile));
        return 1;
    }
    writeError(QStringLiteral("Wrote %1").arg(QLatin1String(FirmwareCodec::EncodedFileName)));
    return 0;
}
