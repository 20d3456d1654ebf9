#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class DeviceProfile;
class PersonInterface;

// Finds devices.db, reads the row of one device and its configuration words, fields and
// settings, and fills a DeviceProfile.
//
// Works without a GUI: a QCoreApplication is enough (it gives the program's folder and loads
// the SQLite driver). A headless caller, e.g. the simulator, passes no person and either keeps
// the default search or names the file:
//     DeviceCatalog catalog;                      // warnings go to the log only
//     catalog.setSearchFolders({folderOfDevicesDb});
//     DeviceProfile profile;
//     if (catalog.lookup(profile, 0x613, DeviceFamily::Family16)) ...
class DeviceCatalog
{
public:
    static constexpr const char *FileName = "devices.db";
    static constexpr const char *ConnectionName = "devices";

    // person may be null: the warnings then only reach the log.
    explicit DeviceCatalog(PersonInterface *person = nullptr);

    // Folders searched in order for devices.db; relative folders are taken from the working
    // directory at the time of the lookup. Default: the working directory, then the program's
    // own folder.
    void setSearchFolders(const QStringList &folders);
    QStringList searchFolders() const;
    // The file the next lookup would open; empty when there is none.
    QString locateDatabase() const;

    // Resets the profile, keeps id (and the previous family when no row matches) and fills
    // it from the database. Family 0 selects by device id alone. Returns true when a usable
    // row was found; otherwise the person has been warned.
    bool lookup(DeviceProfile &profile, quint32 deviceId, int family);

    // Numbers of the database as text: "" gives 0, "0x" hex (lower-case x only), "0b" binary,
    // otherwise decimal; text that does not convert in full or overflows gives 0.
    static qint32 parseSigned(const QString &value);
    static quint32 parseUnsigned(const QString &value);

private:
    void warn(const QString &title, const QString &text) const;

    PersonInterface *m_person = nullptr;
    QStringList m_searchFolders;
    bool m_customFolders = false;
};
