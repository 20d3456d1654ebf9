/*
 * Implements MarkerJob's erase, read, boot screen and restore commands on top of the controller's
 * workflows. Each one runs one workflow and turns its result into a CommandResult with an exit
 * code and a message. Erase and the boot screen may ask the person first, and the request sets the
 * preset answer. Boot screen and restore add the EEPROM backup's files from m_backup, and quote
 * its error when the backup failed.
 */
#include "bootscreendownload.h"
#include "bootscreenwarning.h"
#include "consoleperson.h"
#include "deviceactions.h"
#include "eepromrestore.h"
#include "imagehexfile.h"
#include "markerjob.h"

CommandResult MarkerJob::erase()
{
    // The marker runs nothing after this until firmware is written again: asked first, as
    // the update asks before it replaces the settings. --yes is the answer.
    const PersonInterface::Button answer = m_person.ask(
        {PersonInterface::Icon::Question, QStringLiteral("Erase Program Memory?"),
         QStringLiteral("Erasing removes the marker's firmware: the marker runs nothing until "
                        "firmware is written again (markerctl update). The bootloader, the "
                        "settings and the boot screen are kept."),
         QStringLiteral("Erase program memory now?"), PersonInterface::Yes | PersonInterface::No,
         m_request.yes ? PersonInterface::Yes : PersonInterface::No});
    // Without yes in the request the preset answer is No, so a person who takes the default
    // declines and nothing is erased.
    if (answer != PersonInterface::Yes)
        return CommandResult::failure(CtlExit::Aborted,
                                      QStringLiteral("erase declined: nothing was erased"));
    const Result erased = m_controller.deviceActions().eraseDevice();
    if (erased != Result::Success)
        return fromWorkflow(erased, QStringLiteral("erase failed"));
    CommandResult result;
    result.message = QStringLiteral("program memory erased (the bootloader and EEPROM are kept)");
    return result;
}

// Reads the whole device into the session image, then writes it as Intel HEX; the default Parts
// selects program, config and EEPROM.
CommandResult MarkerJob::read()
{
    const Result readResult = m_controller.deviceActions().readDevice();
    if (readResult != Result::Success)
        return fromWorkflow(readResult, QStringLiteral("reading the marker failed"));
    QString error;
    // The output is replaced whole or not at all, so a failed write leaves any earlier file
    // unchanged.
    if (!ImageHexFile::write(m_request.out, m_session.deviceImage(), {}, &error))
        return CommandResult::failure(CtlExit::OutputUnwritable,
                                      QStringLiteral("%1: cannot write: %2").arg(m_request.out, error));
    CommandResult result;
    result.details.insert(QStringLiteral("output"), m_request.out);
    result.message = QStringLiteral("memory written to ") + m_request.out;
    return result;
}

CommandResult MarkerJob::bootScreen()
{
    const QString &file = m_request.file;
    // A file with lines that are missing, unreadable or no byte value is asked about first, in
    // the words the editor uses before opening it; the warning goes into the result either way.
    QJsonObject warning;
    if (const std::optional<BootScreenWarning> problems = bootScreenWarning(file)) {
        warning = problems->details;
        // The preset answer is Yes, so a person who takes the default goes on with the download
        // despite the warning.
        const PersonInterface::Button answer = m_person.ask(
            {PersonInterface::Icon::Warning, QStringLiteral("Incomplete Boot Screen"),
             problems->text, {}, PersonInterface::Yes | PersonInterface::No, PersonInterface::Yes});
        if (answer != PersonInterface::Yes) {
            CommandResult declined = CommandResult::failure(
                CtlExit::Aborted, QStringLiteral("boot screen not downloaded: ") + file
                                      + QStringLiteral(" is not a complete boot screen"));
            // The declined result carries the same warning details that a completed download would
            // carry.
            declined.details.insert(QStringLiteral("warning"), warning);
            return declined;
        }
    }
    CommandResult result = downloadBootScreen();
    if (!warning.isEmpty())
        result.details.insert(QStringLiteral("warning"), warning);
    return result;
}

// Only Downloaded succeeds, and it names the backup. Each refusal gets its own exit code, while
// Cancelled, WriteFailed and Busy share one failure whose text is the person's last status line.
CommandResult MarkerJob::downloadBootScreen()
{
    BootScreenDownload &download = m_controller.bootScreen();
    using Outcome = BootScreenDownload::Outcome;
    const QString &file = m_request.file;
    switch (download.download(file)) {
    case Outcome::Downloaded: {
        CommandResult result;
        addBackupDetails(result);
        result.message = QStringLiteral("boot screen downloaded from ") + file;
        return result;
    }
    case Outcome::FileUnreadable:
        return CommandResult::failure(CtlExit::FileUnreadable, file + QStringLiteral(": cannot read"));
    case Outcome::FileRefused:
        return CommandResult::failure(CtlExit::FileInvalid,
                                      file + QStringLiteral(": not a boot screen file"));
    case Outcome::NoBootScreenArea:
        return CommandResult::failure(CtlExit::OperationFailed,
                                      QStringLiteral("this device has no EEPROM area for a boot screen"));
    case Outcome::BackupFailed:
        // The backup comes before any write, so its failure leaves the marker unchanged;
        // m_backup.error holds the reason.
        return CommandResult::failure(
            CtlExit::OutputUnwritable,
            QStringLiteral("nothing was written: the backup of the marker's EEPROM failed: ")
                + m_backup.error);
    case Outcome::Cancelled:
    case Outcome::WriteFailed:
    case Outcome::Busy:
        break;
    }
    return CommandResult::failure(CtlExit::OperationFailed,
                                  QStringLiteral("the boot screen download failed: ") + m_person.lastStatus());
}

CommandResult MarkerJob::restore()
{
    // Backup details are added to the success result and to general failures; file problems and a
    // failed backup return without them.
    EepromRestore &restore = m_controller.eepromRestore();
    const Result restored = restore.restore(m_request.file);
    CommandResult result;
    addBackupDetails(result);
    switch (restored) {
    case Result::Success:
        result.message = QStringLiteral("EEPROM restored from %1 and read back equal").arg(m_request.file);
        return result;
    case Result::FileUnreadable:
    case Result::ImportFailed:
        // The exit code tells a file that could not be read from one that could not be imported,
        // and the message quotes the restore's own refusal.
        return CommandResult::failure(restored == Result::FileUnreadable ? CtlExit::FileUnreadable
                                                                         : CtlExit::FileInvalid,
                                      m_request.file + QStringLiteral(": ") + restore.lastRefusal());
    case Result::BackupFailed:
        return CommandResult::failure(
            CtlExit::OutputUnwritable,
            QStringLiteral("nothing was written: the backup of the marker's EEPROM failed: ")
                + m_backup.error);
    default:
        break;
    }
    CommandResult failed = fromWorkflow(restored, QStringLiteral("the restore failed"));
    addBackupDetails(failed);
    return failed;
}
