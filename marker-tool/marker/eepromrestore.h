#pragma once

#include "result.h"

#include <QString>

class ConnectionWorkflow;
class MarkerSession;

// Restore Marker Backup: a backup of the marker's EEPROM (as the tool saves them before it
// replaces any) goes back to the connected marker whole, after a backup of what the marker
// holds now. It counts as restored only once read back equal; the settings pages then show
// what the marker holds.
class EepromRestore
{
public:
    EepromRestore(MarkerSession &session, ConnectionWorkflow &connection);

    // Whether the person is asked once the file has been read as a backup, before anything
    // is written (the window asks; markerctl's command is the person's answer).
    enum class Ask { Nothing, BeforeWriting };

    // The window's action: asks for the backup file, starting in folder, then restore() with
    // the question. Success when the person cancelled or said No too (lastCancelled()).
    Result run(const QString &folder);
    // Success; FileUnreadable or ImportFailed (the file is no backup of this marker's EEPROM;
    // nothing sent); UnknownDevice or RestoreFailed when no known marker with EEPROM is
    // connected (nothing sent); BackupFailed (nothing written); RestoreFailed after a write or
    // read-back that failed (then disconnected); SessionBusy.
    Result restore(const QString &file, Ask ask = Ask::Nothing);

    bool lastCancelled() const { return m_lastCancelled; }
    // Why the last file was refused; empty when it was not.
    const QString &lastRefusal() const { return m_lastRefusal; }

private:
    // "Restore Marker Backup?", default No. True for Yes.
    bool confirm(const QString &file);
    // Writes the bytes as the whole EEPROM and reads them back; true when they match.
    bool writeAndCheck(const QByteArray &eeprom);
    Result refuseFile(const QString &file, const QString &why, Result result);

    MarkerSession &m_session;
    ConnectionWorkflow &m_connection;
    bool m_lastCancelled = false;
    QString m_lastRefusal;
};
