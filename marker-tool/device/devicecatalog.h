#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class DeviceProfile;

// What a lookup found. When the device is not usable, title and text are the warning the
// caller shows the person (the catalog itself talks to nobody).
struct CatalogLookup
{
    enum Outcome { Found, NoDatabase, UnknownDevice };
    Outcome outcome = UnknownDevice;
    QString title;
    QString text;

    bool found() const { return outcome == Found; }
    explicit operator bool() const { return found(); }
};

// Finds devices.db, reads the row of one device and its configuration words, fields and
// settings, and fills a DeviceProfile.
//
// Works without a GUI: a QCoreApplication is enough (it gives the program's folder and loads
// the SQLite driver). A headless caller, e.g. the simulator, passes no person and either keeps
// the default search or names the file:
//     DeviceCatalog catalog;
//     catalog.setSearchFolders({folderOfDevicesDb});
//     DeviceProfile profile;
//     if (const CatalogLookup found = catalog.lookup(profile, 0x613, DeviceFamily::Family16))
//         ...
//     else
//         person.warning(found.title, found.text);
class DeviceCatalog
{
public:
    static constexpr const char *FileName = "devices.db";
    static constexpr const char *ConnectionName = "devices";

    DeviceCatalog() = default;

    // Folders searched in order for devices.db; relative folders are taken from the working
    // directory at the time of the lookup. Default: defaultSearchFolders() of the program's
    // own folder.
    void setSearchFolders(const QStringList &folders);
    QStringList searchFolders() const;
    // The working directory, the program's folder, then the data folders an installation
    // puts devices.db in: the one of the installation the program belongs to (found relative
    // to the program, so any prefix works), then the system's and the person's data folders,
    // each with "tessary/". A program started from a build or a copied folder keeps finding
    // the file beside it first. An empty program folder (no application object) leaves out
    // the program's own places.
    static QStringList defaultSearchFolders(const QString &programFolder);
    // The file the next lookup would open; empty when there is none.
    QString locateDatabase() const;

    // Resets the profile, keeps id (and the previous family when no row matches) and fills
    // it from the database. Family 0 selects by device id alone. Found when a usable row was
    // read; otherwise the result carries the warning for the person.
    CatalogLookup lookup(DeviceProfile &profile, quint32 deviceId, int family);

    // Numbers of the database as text: "" gives 0 (columns may be left empty), "0x" hex
    // (lower-case x only, digits of either case), "0b" binary, otherwise decimal (a leading
    // '-' for the signed form only). Nothing else may stand in the text: white space, a
    // second prefix ("0x0x10"), a prefix alone, a stray letter ("12ab") or an overflow make
    // it malformed: no value from the strict forms, 0 from the others.
    static std::optional<qint32> parseSignedStrict(const QString &value);
    static std::optional<quint32> parseUnsignedStrict(const QString &value);
    static qint32 parseSigned(const QString &value);
    static quint32 parseUnsigned(const QString &value);

private:
    QStringList m_searchFolders;
    bool m_customFolders = false;
};
