/*
 * Implements MarkerJob's firmware commands and the EEPROM backup bookkeeping that several jobs
 * share. update and verify both import the request's file and honour a stop request before
 * touching the marker; update then writes through FirmwareUpdate and turns each workflow result
 * into a CommandResult. m_backup is filled by backUp and read by addBackupDetails and by the
 * messages for a failed backup, so every failure after a write can name the files that hold the
 * old settings.
 */
#include "consoleperson.h"
#include "deviceactions.h"
#include "firmwareupdate.h"
#include "imagehexfile.h"
#include "inputchecks.h"
#include "markerjob.h"
#include "settingsfile.h"

#include <QJsonObject>

EepromBackup::Saved MarkerJob::backUp()
{
    // Saves into the request's backup folder, labelled with the port's name and holding the
    // session's profile and the marker's EEPROM; the outcome is stored in m_backup as well as
    // returned.
    const EepromBackup::Place place{backupFolder(m_request), 0, true};
    m_backup = EepromBackup::save(place, m_session.link().port()->portName(), m_session.profile(),
                                  m_session.markerEeprom());
    return m_backup;
}

void MarkerJob::addBackupDetails(CommandResult &result) const
{
    // Adds nothing when no EEPROM file was saved; otherwise the details get a "backup" object with
    // the EEPROM file and, when one was saved, the settings file.
    if (m_backup.eepromFile.isEmpty())
        return;
    QJsonObject files{{QStringLiteral("eeprom"), m_backup.eepromFile}};
    if (!m_backup.settingsFile.isEmpty())
        files.insert(QStringLiteral("settings"), m_backup.settingsFile);
    result.details.insert(QStringLiteral("backup"), files);
}

// Sets full or changed-block writing from the request and records the choice in details. For
// changed blocks it also records the counts from the report the write left behind. *cancelled is
// read from the update after the write.
Result MarkerJob::writeFirmware(bool *cancelled, QJsonObject &details)
{
    FirmwareUpdate &update = m_controller.firmwareUpdate();
    update.setProgramWrite(m_request.full ? FirmwareUpdate::ProgramWrite::Full
                                          : FirmwareUpdate::ProgramWrite::ChangedBlocks);
    const Result result = update.writeImage(nullptr);
    if (m_request.full) {
        details.insert(QStringLiteral("write"), QStringLiteral("full"));
    } else {
        const ChangedBlocksReport &blocks = update.changedBlocksReport();
        details.insert(QStringLiteral("write"), QStringLiteral("changed"));
        details.insert(QStringLiteral("blocks"),
                       QJsonObject{{QStringLiteral("compared"), blocks.blocks},
                                   {QStringLiteral("changed"), blocks.blocksChanged},
                                   {QStringLiteral("written"), blocks.blocksWritten},
                                   {QStringLiteral("repairRounds"), blocks.repairRounds},
                                   {QStringLiteral("shiftedGrid"), blocks.shiftedGridUsed}});
    }
    *cancelled = update.lastCancelled();
    return result;
}

CommandResult MarkerJob::update()
{
    const Result imported = importFile();
    if (imported != Result::Success)
        return fromWorkflow(imported, m_request.file + QStringLiteral(": cannot be imported"));
    if (std::optional<CommandResult> stopped = stopBefore(QStringLiteral("the firmware write")))
        return *stopped;
    // Without the EEPROM write the marker keeps its settings and boot screen: nothing to ask
    // about and nothing to back up.
    if (m_request.keepSettings)
        m_session.writeOptions().writeEeprom = false;

    CommandResult result;
    bool cancelled = false;
    // The write's details go straight into result, so a success keeps them and withBackups copies
    // them into any failure.
    const Result written = writeFirmware(&cancelled, result.details);
    // Any failure from here on names the backups too, so that the settings can be put back.
    const auto withBackups = [this, &result](CommandResult failed) {
        // Copied key by key into the failure; insert replaces any key the failure already has,
        // then the backup files are added last.
        for (auto it = result.details.constBegin(); it != result.details.constEnd(); ++it)
            failed.details.insert(it.key(), it.value());
        addBackupDetails(failed);
        return failed;
    };
    // The successful result names the backup too; nothing is added when no backup was saved.
    addBackupDetails(result);
    const QString kept = m_request.keepSettings ? QStringLiteral(" (settings and boot screen kept)")
                                                : QString();
    if (written == Result::NoAnswerAfterReset && interrupted()) {
        // Written and verified before the stop took effect: the update is done, only the
        // version the reconnect would have read is missing.
        result.message = QStringLiteral("firmware updated and verified%1; stopped before the "
                                        "reconnect read its version").arg(kept);
        return result;
    }
    // Without a stop request, a silent marker after the reset is a failure with its own exit code,
    // even though the image was written and verified.
    if (written == Result::NoAnswerAfterReset)
        return withBackups(CommandResult::failure(
            CtlExit::NoAnswerAfterReset,
            QStringLiteral("firmware written and verified; the marker did not answer after its "
                           "reset: connect again to check")));
    if (written == Result::BackupFailed)
        return withBackups(CommandResult::failure(
            CtlExit::OutputUnwritable,
            QStringLiteral("nothing was written: the backup of the marker's EEPROM failed: ")
                + m_backup.error));
    // Checked before cancelled, so a failed write is reported as a failure even if the person also
    // declined.
    if (written != Result::Success)
        return withBackups(fromWorkflow(written, QStringLiteral("the update failed")));
    // A successful result with cancelled set means the person declined before anything was
    // written.
    if (cancelled)
        return withBackups(CommandResult::failure(
            CtlExit::Aborted, QStringLiteral("update declined: nothing was written")));
    // Connected again, and the version below is what this connect read.
    const FirmwareVersion &fw = m_connection.state().firmwareVersion;
    // Major 2, minor 1 and patch 0 give "2.1.0".
    const QString version = QStringLiteral("%1.%2.%3").arg(fw.major).arg(fw.minor).arg(fw.patch);
    result.details.insert(QStringLiteral("firmwareVersion"), version);
    result.message = QStringLiteral("firmware updated and verified%1; the marker reports version ")
                         .arg(kept)
                     + version;
    return result;
}

CommandResult MarkerJob::verify()
{
    const Result imported = importFile();
    if (imported != Result::Success)
        return fromWorkflow(imported, m_request.file + QStringLiteral(": cannot be imported"));
    if (std::optional<CommandResult> stopped = stopBefore(QStringLiteral("the verify")))
        return *stopped;
    // A failed read of the marker gets its own message, so it is not mistaken for a mismatch with
    // the file.
    const Result verified = m_controller.deviceActions().verifyDevice(true, false);
    if (verified == Result::VerifyReadFailed)
        return fromWorkflow(verified, QStringLiteral("verify could not read the marker"));
    if (verified != Result::Success)
        return fromWorkflow(verified, QStringLiteral("verify failed"));
    CommandResult result;
    result.message = QStringLiteral("the marker matches ") + m_request.file;
    return result;
}
