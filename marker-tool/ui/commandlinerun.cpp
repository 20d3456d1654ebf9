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

WorkflowResult program(MainWindow &window, const CommandLine &commandLine)
{
    FirmwareUpdate &update = window.firmwareUpdate();
    if (isFirmwareFile(commandLine.fileName))
        return update.updateFirmware(commandLine.fileName);
    if (!commandLine.yes) {
        const WorkflowResult result = update.updateFirmware();
        // Unattended, a program step that wrote nothing has failed, whatever the reason.
        if (result == WorkflowResult::Success && update.lastCancelled()) {
            window.session().person().status(
                QStringLiteral("No firmware file chosen: nothing programmed"));
            return WorkflowResult::UpdateFailed;
        }
        return result;
    }
    if (commandLine.fileName.isEmpty()) {
        window.session().person().status(
            QStringLiteral("No firmware file given: nothing to program"));
        return WorkflowResult::UpdateFailed;
    }
    return update.writeImage(nullptr);
}
} // namespace

int runCommandLineSequence(MainWindow &window, const CommandLine &c)
{
    QCoreApplication::processEvents();
    if (const int r = window.workflow().connectForCommandLine(); r != 0)
        return r;
    QCoreApplication::processEvents();

    if ((c.program || c.verify) && !c.fileName.isEmpty()) {
        const WorkflowResult imported =
            isFirmwareFile(c.fileName)
                ? importFirmwareFile(window.session(), window.hexImport(), c.fileName)
                : window.hexImport().importHexFile(c.fileName);
        QCoreApplication::processEvents();
        if (imported != WorkflowResult::Success)
            return exitCode(imported);
    }
    if (c.erase) {
        if (const WorkflowResult r = window.deviceActions().eraseDevice(); r != WorkflowResult::Success)
            return exitCode(r);
    }
    if (c.program) {
        if (const WorkflowResult r = program(window, c); r != WorkflowResult::Success)
            return exitCode(r);
    }
    if (c.verify) {
        const WorkflowResult r = window.deviceActions().verifyDevice(true, false);
        if (r != WorkflowResult::Success)
            return exitCode(r);
    }
    return 0;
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
