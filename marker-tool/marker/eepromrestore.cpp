/*
 * Carries out Restore Marker Backup. run asks for a file and hands it to restore with a question.
 * restore requires a connected, writable marker, validates the file through EepromBackup::read
 * before any question, and optionally asks for confirmation. Then, under a busy hold, it backs up
 * the current EEPROM, writes the backup and reads it back. A failed write or read-back
 * disconnects; success refreshes the settings pages. m_lastCancelled and m_lastRefusal are reset
 * at each restore and tell callers why a Success or failure came.
 */
#include "eepromrestore.h"

#include "connectionworkflow.h"
#include "devicereader.h"
#include "devicewriter.h"
#include "eeprombackup.h"
#include "markersession.h"
#include "personinterface.h"

#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>

#include <span>

Q_LOGGING_CATEGORY(lcRestore, "tessary.restore")

EepromRestore::EepromRestore(MarkerSession &session, ConnectionWorkflow &connection)
    : m_session(session), m_connection(connection)
{
}

Result EepromRestore::run(const QString &folder)
{
    const QString file = m_session.person().openFileName(
        QStringLiteral("Restore Marker Backup"), folder,
        QStringLiteral("Marker EEPROM Backup (*-eeprom*.hex);;Intel HEX (*.hex)"));
    if (file.isEmpty()) {
        m_lastCancelled = true;
        m_session.person().status(QStringLiteral("No backup was chosen: nothing restored"));
        return Result::Success;
    }
    return restore(file, Ask::BeforeWriting);
}

Result EepromRestore::restore(const QString &file, Ask ask)
{
    m_lastCancelled = false;
    m_lastRefusal.clear();
    PersonInterface &person = m_session.person();
    const ConnectionState &state = m_connection.state();
    if (!state.connected || !state.settingsWritable) {
        person.status(QStringLiteral("Nothing restored: connect to a marker first"));
        // UnknownDevice only when a marker is connected but its profile is unknown; any other
        // state gives RestoreFailed.
        return state.connected && !state.profileKnown ? Result::UnknownDevice : Result::RestoreFailed;
    }
    // The file is validated before the question, so a bad file is refused without asking and
    // nothing is sent.
    const EepromBackup::Reading backup = EepromBackup::read(file, m_session.profile());
    if (!backup.ok())
        return refuseFile(file, backup.error,
                          backup.unreadable ? Result::FileUnreadable : Result::ImportFailed);

    // With Ask::Nothing, as markerctl uses, no question is asked.
    if (ask == Ask::BeforeWriting && !confirm(file)) {
        m_lastCancelled = true;
        person.status(QStringLiteral("Restore canceled: nothing was written"));
        return Result::Success;
    }

    bool written = false;
    {
        // The block releases the busy hold before the messages and the disconnect or settings
        // refresh below.
        const MarkerSession::BusyGuard busy = m_session.holdBusy();
        if (!busy)
            return Result::SessionBusy;
        // What the marker holds now is saved first; if that fails, nothing is written.
        if (!m_session.backUpEeprom())
            return Result::BackupFailed;
        written = writeAndCheck(backup.eeprom);
    }
    if (!written) {
        person.status(QStringLiteral("Restore failed, please reconnect Tessary and retry"));
        person.critical(QStringLiteral("Restore Error"),
                        QStringLiteral("The backup could not be written to Tessary, so its "
                                       "settings and boot screen are uncertain.\nPlease "
                                       "reconnect Tessary and restore the backup again."));
        // After a failed write or read-back the marker's contents are uncertain, so the connection
        // is dropped.
        m_connection.enterDisconnectedState();
        return Result::RestoreFailed;
    }
    m_connection.showMarkerSettings();
    const QString name = QFileInfo(file).fileName();
    person.status(QStringLiteral("Done - Marker Backup Restored from ") + name);
    person.information(QStringLiteral("Backup Restored"),
                       QStringLiteral("Tessary now holds the settings and boot screen saved in ")
                           + name);
    return Result::Success;
}

bool EepromRestore::confirm(const QString &file)
{
    // The file is known to be a whole backup of this marker's EEPROM by now: the question is
    // only whether to replace what the marker holds.
    const PersonInterface::Button answer = m_session.person().ask(
        {PersonInterface::Icon::Question, QStringLiteral("Restore Marker Backup?"),
         QStringLiteral("Tessary's settings and boot screen will be replaced by the ones saved "
                        "in\n%1.")
             .arg(QFileInfo(file).fileName()),
         QStringLiteral("What Tessary holds now is backed up first.\nRestore this backup now?"),
         PersonInterface::Yes | PersonInterface::No, PersonInterface::No});
    return answer == PersonInterface::Yes;
}

bool EepromRestore::writeAndCheck(const QByteArray &eeprom)
{
    const DeviceProfile &p = m_session.profile();
    // Each byte is widened to one word for the writer. The quint8 cast keeps a negative char as
    // 255 rather than a sign-extended value.
    QList<quint32> entries(eeprom.size());
    for (qsizetype i = 0; i < eeprom.size(); ++i)
        entries[i] = quint8(eeprom.at(i));
    const std::span<const quint32> sent(entries.constData(), std::size_t(entries.size()));
    const quint32 start = p.startEeprom;
    // end is exclusive: start plus the byte count.
    const quint32 end = start + quint32(eeprom.size());
    m_session.setActivity(QStringLiteral("Restoring the marker's EEPROM"));
    if (m_session.writer().writeEeprom(sent, start, end) != Result::Success)
        return false;
    // Acknowledged packets are not bytes in the EEPROM: only a read-back says it holds them.
    QList<quint32> readBack(eeprom.size(), 0);
    m_session.setActivity(QStringLiteral("Checking the restored EEPROM"));
    if (m_session.reader().readEeprom(std::span<quint32>(readBack.data(), std::size_t(readBack.size())),
                                      start, end)
        != Result::Success)
        return false;
    for (qsizetype i = 0; i < readBack.size(); ++i) {
        // Only the low byte of each read-back word is compared.
        if ((readBack[i] & 0xFF) != entries[i]) {
            qCWarning(lcRestore, "EEPROM offset %lld reads back 0x%02X, 0x%02X was written.",
                      qlonglong(i), unsigned(readBack[i] & 0xFF), unsigned(entries[i]));
            return false;
        }
    }
    // Recorded only after the read-back matched, at offset 0, because the whole EEPROM was
    // replaced.
    m_session.noteEepromWritten(0, sent);
    return true;
}

Result EepromRestore::refuseFile(const QString &file, const QString &why, Result result)
{
    PersonInterface &person = m_session.person();
    // Kept for lastRefusal(), which is cleared at the next restore.
    m_lastRefusal = why;
    qCWarning(lcRestore, "Refused %s: %s", qPrintable(file), qPrintable(why));
    person.status(QStringLiteral("Backup not restored: ") + why);
    person.warning(QStringLiteral("Not a Marker Backup"),
                   why + QStringLiteral(".\n\nNothing was sent to the marker. Please choose an "
                                        "EEPROM backup (marker-backup-...-eeprom.hex) saved by "
                                        "this tool or markerctl."));
    return result;
}
