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

WorkflowResult MarkerController::runUnattended(const UnattendedSteps &steps)
{
    BootLink &link = m_session->link();
    link.serveIdle();
    if (m_connection->connect() != WorkflowResult::Success)
        return WorkflowResult::ConnectFailed;
    link.serveIdle();

    if ((steps.program || steps.verify) && !steps.fileName.isEmpty()) {
        const WorkflowResult imported =
            isFirmwareFile(steps.fileName)
                ? importFirmwareFile(*m_session, *m_hexImport, steps.fileName)
                : m_hexImport->importHexFile(steps.fileName);
        link.serveIdle();
        if (imported != WorkflowResult::Success)
            return imported;
    }
    if (steps.erase) {
        if (const WorkflowResult r = m_deviceActions->eraseDevice(); r != WorkflowResult::Success)
            return r;
    }
    if (steps.program) {
        if (const WorkflowResult r = program(steps); r != WorkflowResult::Success)
            return r;
    }
    if (steps.verify)
        return m_deviceActions->verifyDevice(true, false);
    return WorkflowResult::Success;
}

WorkflowResult MarkerController::program(const UnattendedSteps &steps)
{
    FirmwareUpdate &update = *m_firmwareUpdate;
    if (isFirmwareFile(steps.fileName))
        return update.updateFirmware(steps.fileName);
    PersonInterface &person = m_session->person();
    if (!steps.nobodyAnswers) {
        const WorkflowResult result = update.updateFirmware();
        // Unattended, a program step that wrote nothing has failed, whatever the reason.
        if (result == WorkflowResult::Success && update.lastCancelled()) {
            person.status(QStringLiteral("No firmware file chosen: nothing programmed"));
            return WorkflowResult::UpdateFailed;
        }
        return result;
    }
    if (steps.fileName.isEmpty()) {
        person.status(QStringLiteral("No firmware file given: nothing to program"));
        return WorkflowResult::UpdateFailed;
    }
    return update.writeImage(nullptr);
}
