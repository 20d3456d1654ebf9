#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class DeviceProfile;

// Backups of a marker's whole EEPROM (its settings and its boot screen), saved before anything
// replaces it, and read back for a restore. A backup is Intel HEX of the EEPROM's bytes at
// their device addresses, laid out as `markerctl read` and the simulator's state file lay
// memory out, so the restore, standard HEX tools and the simulator all read it. Its name says
// which port and when: marker-backup-PORT-YYYYMMDD-HHMMSS-eeprom.hex, and beside it, when
// asked for, the settings file that Load Settings reads (...-settings.txt).
namespace EepromBackup {

// Where backups go and how many stay.
struct Place
{
    QString folder;
    // Only the newest this many EEPROM backups of the folder are kept (older ones go once the
    // new one is saved); 0 keeps every one.
    int keepNewest = 0;
    // A settings file beside the EEPROM backup.
    bool withSettingsFile = false;
};

// What a save wrote, or why it could not.
struct Saved
{
    QString eepromFile;
    // Empty unless asked for.
    QString settingsFile;
    // The reason nothing usable was saved; empty on success.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// A port as part of a file name: "/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts-3".
QString portTag(QString portName);

// The EEPROM's bytes, from the device's first EEPROM address on, as Intel HEX text.
QByteArray hexText(const DeviceProfile &profile, const QByteArray &eeprom);

// Saves eeprom (what the marker holds) whole or not at all, under a name no earlier backup has.
Saved save(const Place &place, const QString &portName, const DeviceProfile &profile,
           const QByteArray &eeprom, const QDateTime &when = QDateTime::currentDateTime());

// Removes the oldest EEPROM backups of folder beyond the newest keepNewest (by the time in
// their names); files of other names are never touched.
void prune(const QString &folder, int keepNewest);

// A backup read for a restore: the whole EEPROM, or why the file cannot be one.
struct Reading
{
    QByteArray eeprom;
    QString error;
    // The file could not be opened at all (as opposed to being no backup).
    bool unreadable = false;

    bool ok() const { return error.isEmpty(); }
};

// Reads file as a backup of the profile's EEPROM: Intel HEX whose data lies in the EEPROM only
// and gives every one of its bytes. Anything else (program memory or configuration data, data
// of another device, an EEPROM not given whole, a damaged record) is refused with a reason.
Reading read(const QString &file, const DeviceProfile &profile);

} // namespace EepromBackup
