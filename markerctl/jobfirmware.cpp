#include "consoleperson.h"
#include "deviceactions.h"
#include "firmwareupdate.h"
#include "imagehexfile.h"
#include "inputchecks.h"
#include "markerjob.h"
#include "settingsfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// "/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts-3": a port as part of a file name.
QString portTag(QString port)
{
    if (port.startsWith(QLatin1String("/dev/")))
        port.remove(0, 5);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    port.replace(unsafe, QStringLiteral("-"));
    return port.isEmpty() ? QStringLiteral("marker") : port;
}

// A name not yet taken in the folder: two updates within a second keep both backups.
QString freshPath(const QDir &folder, const QString &stem, const QString &suffix)
{
    QString path = folder.filePath(stem + suffix);
    for (int n = 2; QFile::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix));
    return path;
}

} // namespace

std::optional<CommandResult> MarkerJob::backUp(const MemoryImage &markerImage, QJsonObject &details)
{
    const QDir folder(backupFolder(m_request));
    const QString stem = QStringLiteral("marker-backup-%1-%2")
                             .arg(portTag(m_session.link().port()->portName()),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString eepromPath = freshPath(folder, stem + QStringLiteral("-eeprom"), QStringLiteral(".hex"));
    QString error;
    if (!ImageHexFile::write(eepromPath, markerImage, {false, false, true}, &error))
        return CommandResult::failure(CtlExit::OutputUnwritable,
                                      QStringLiteral("%1: cannot write the EEPROM backup: %2")
                                          .arg(eepromPath, error));
    // The settings as the marker holds them, byte for byte, in the file the window loads.
    SettingsFile::Record record{};
    record[0] = SettingsFile::Header;
    for (int i = 1; i < SettingsFile::RecordEntries; ++i)
        record[size_t(i)] = markerImage.eepromByte(quint32(i)) & 0xFF;
    const QString settingsPath =
        freshPath(folder, stem + QStringLiteral("-settings"), QStringLiteral(".txt"));
    if (!SettingsFile::write(settingsPath, record, &error))
        return CommandResult::failure(CtlExit::OutputUnwritable,
                                      QStringLiteral("%1: cannot write the settings backup: %2")
                                          .arg(settingsPath, error));
    m_person.say(QStringLiteral("Backed up the marker's EEPROM to %1 and its settings to %2")
                     .arg(QDir::toNativeSeparators(eepromPath), QDir::toNativeSeparators(settingsPath)));
    details.insert(QStringLiteral("backup"),
                   QJsonObject{{QStringLiteral("eeprom"), eepromPath},
                               {QStringLiteral("settings"), settingsPath}});
    return std::nullopt;
}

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
    // The marker's EEPROM as connect read it, before the import puts the firmware's defaults
    // into the device image.
    const MemoryImage markerImage = m_session.deviceImage();
    const Result imported = importFile();
    if (imported != Result::Success)
        return fromWorkflow(imported, m_request.file + QStringLiteral(": cannot be imported"));

    CommandResult result;
    if (std::optional<CommandResult> failed = backUp(markerImage, result.details))
        return *failed;
    // From here on the backups exist: a failure names them too, so that the settings can be
    // put back.
    const auto withBackups = [&result](CommandResult failed) {
        for (auto it = result.details.constBegin(); it != result.details.constEnd(); ++it)
            failed.details.insert(it.key(), it.value());
        return failed;
    };
    if (std::optional<CommandResult> stopped = stopBefore(QStringLiteral("the firmware write")))
        return withBackups(*stopped);
    bool cancelled = false;
    const Result written = writeFirmware(&cancelled, result.details);
    if (written != Result::Success)
        return withBackups(fromWorkflow(written, QStringLiteral("the update failed")));
    if (cancelled)
        return withBackups(CommandResult::failure(
            CtlExit::Aborted, QStringLiteral("update declined: nothing was written")));
    if (!m_connection.state().connected && interrupted()) {
        // Written and verified before the stop took effect: the update is done, only the
        // version the reconnect would have read is missing.
        result.message = QStringLiteral("firmware updated and verified; stopped before the "
                                        "reconnect read its version");
        return result;
    }
    if (!m_connection.state().connected)
        return withBackups(CommandResult::failure(
            CtlExit::OperationFailed,
            QStringLiteral("the firmware was written and verified, but the marker did not answer "
                           "the reconnect")));
    const FirmwareVersion &fw = m_connection.state().firmwareVersion;
    const QString version = QStringLiteral("%1.%2.%3").arg(fw.major).arg(fw.minor).arg(fw.patch);
    result.details.insert(QStringLiteral("firmwareVersion"), version);
    result.message = QStringLiteral("firmware updated and verified; the marker reports version ") + version;
    return result;
}

CommandResult MarkerJob::verify()
{
    const Result imported = importFile();
    if (imported != Result::Success)
        return fromWorkflow(imported, m_request.file + QStringLiteral(": cannot be imported"));
    if (std::optional<CommandResult> stopped = stopBefore(QStringLiteral("the verify")))
        return *stopped;
    const Result verified = m_controller.deviceActions().verifyDevice(true, false);
    if (verified == Result::VerifyReadFailed)
        return fromWorkflow(verified, QStringLiteral("verify could not read the marker"));
    if (verified != Result::Success)
        return fromWorkflow(verified, QStringLiteral("verify failed"));
    CommandResult result;
    result.message = QStringLiteral("the marker matches ") + m_request.file;
    return result;
}
