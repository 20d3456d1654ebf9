/*
 * Turns one catalog row into a SimDevice and finds where simulating programs look for the catalog.
 * A missing database or row returns false with a message naming the folders or the file.
 */
#include "simdevicecatalog.h"

#include "devicecatalog.h"
#include "deviceprofile.h"

#include <QCoreApplication>
#include <QDir>

bool simDeviceFromCatalog(quint32 deviceId, int family, SimDevice *device, QString *error,
                          const QStringList &searchFolders)
{
    DeviceCatalog catalog;
    // An empty list leaves the catalog's own search folders.
    if (!searchFolders.isEmpty())
        catalog.setSearchFolders(searchFolders);
    if (catalog.locateDatabase().isEmpty()) {
        *error = QStringLiteral("no %1 in %2").arg(QLatin1String(DeviceCatalog::FileName),
                                                   catalog.searchFolders().join(QStringLiteral(", ")));
        return false;
    }
    DeviceProfile profile;
    // A row with no program memory counts as missing.
    if (!catalog.lookup(profile, deviceId, family) || profile.endFlash == 0) {
        *error = QStringLiteral("no device with id %1 and family %2 in %3")
                     .arg(deviceId).arg(family).arg(catalog.locateDatabase());
        return false;
    }
    *device = SimDevice::fromProfile(profile);
    return true;
}

QStringList simCatalogFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList folders;
    if (!programFolder.isEmpty())
        folders << QDir::cleanPath(programFolder + QStringLiteral("/../bin"));
    folders << DeviceCatalog::defaultSearchFolders(programFolder);
    return folders;
}
