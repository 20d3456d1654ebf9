// The command line's unattended sequence on a controller: connect, import, erase, program,
// verify. It runs with or without a window; between steps the session's idle hook runs, so a
// window repaints and shows each step's status.
#include "markercontroller.h"

#include "connectionworkflow.h"
#include "deviceactions.h"
#include "firmwarefileimport.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "markersession.h"
#include "personinterface.h"

Result MarkerController::runUnattended(const UnattendedSteps &steps)
{
    BootLink &link = m_session->link();
    link.serveIdle();
    if (m_connection->connect() != Result::Success)
        return Result::ConnectFailed;
    link.serveIdle();
    // Without the device's memory layout an erase or write would be guesswork, and a verify
    // would compare nothing and still pass.
    if ((steps.erase || steps.program || steps.verify) && !m_connection->state().profileKnown) {
        m_session->person().status(m_connection->state().unknownDeviceText
                                   + QStringLiteral(" Nothing was erased, programmed or verified."));
        return Result::UnknownDevice;
    }

    if ((steps.program || steps.verify) && !steps.fileName.isEmpty()) {
        const Result imported =
            isFirmwareFile(steps.fileName)
                ? importFirmwareFile(*m_session, *m_hexImport, steps.fileName)
                : m_hexImport->importHexFile(steps.fileName);
        link.serveIdle();
        if (imported != Result::Success)
            return imported;
    }
    if (steps.erase) {
        if (const Result r = m_deviceActions->eraseDevice(); r != Result::Success)
            return r;
    }
    if (steps.program) {
        if (const Result r = program(steps); r != Result::Success)
            return r;
    }
    if (steps.verify)
        return m_deviceActions->verifyDevice(true, false);
    return Result::Success;
}

Result MarkerController::program(const UnattendedSteps &steps)
{
    FirmwareUpdate &update = *m_firmwareUpdate;
    PersonInterface &person = m_session->person();
    if (isFirmwareFile(steps.fileName) || !steps.nobodyAnswers) {
        const Result result = isFirmwareFile(steps.fileName) ? update.updateFirmware(steps.fileName)
                                                              : update.updateFirmware();
        // Unattended, a program step that wrote nothing has failed, whatever the reason: a
        // file question cancelled, or No to the firmware's default settings.
        if (result == Result::Success && update.lastCancelled()) {
            person.status(QStringLiteral("Program cancelled: nothing was programmed"));
            return Result::UpdateFailed;
        }
        return result;
    }
    if (steps.fileName.isEmpty()) {
        person.status(QStringLiteral("No firmware file given: nothing to program"));
        return Result::UpdateFailed;
    }
    return update.writeImage(nullptr);
}
