#include "devicecatalog.h"

#include "devicecatalogreader.h"
#include "devicelog.h"
#include "deviceprofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

namespace {

const QString MissingDatabaseText = QStringLiteral(
    "Could not find a device database file.\n"
    "Please copy DEVICES.DB to one of these two locations:\n\n"
    "    The folder where the application starts, OR\n"
    "    The folder containing the application executable file.\n");

const QString UnrecognizedText =
    QStringLiteral("This device does not have an entry in the DEVICES.DB database.\n"
                   "Please add it to the DEVICES.SQL script and regenerate the database.");

template<typename T>
T parseNumber(const QString &value)
{
    if (value.isEmpty())
        return 0;
    int base = 10;
    QStringView digits(value);
    if (value.startsWith(QLatin1String("0x"))) {
        base = 16;
        digits = digits.mid(2);
    } else if (value.startsWith(QLatin1String("0b"))) {
        base = 2;
        digits = digits.mid(2);
    }
    bool ok = false;
    T result;
    if constexpr (std::is_signed_v<T>)
        result = digits.toInt(&ok, base);
    else
        result = digits.toUInt(&ok, base);
    return ok ? result : 0;
}

// "devices" unless another part of the program holds that connection open.
QString freeConnectionName()
{
    const QString name = QString::fromLatin1(DeviceCatalog::ConnectionName);
    if (!QSqlDatabase::contains(name))
        return name;
    return name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

void DeviceCatalog::setSearchFolders(const QStringList &folders)
{
    m_searchFolders = folders;
    m_customFolders = true;
}

QStringList DeviceCatalog::searchFolders() const
{
    if (m_customFolders)
        return m_searchFolders;
    QStringList folders{QStringLiteral(".")};
    if (QCoreApplication::instance())
        folders.append(QCoreApplication::applicationDirPath());
    return folders;
}

QString DeviceCatalog::locateDatabase() const
{
    for (const QString &folder : searchFolders()) {
        const QFileInfo candidate(QDir(folder), QString::fromLatin1(FileName));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

CatalogLookup DeviceCatalog::lookup(DeviceProfile &profile, quint32 deviceId, int family)
{
    profile.reset();
    profile.deviceId = deviceId;

    const QString path = locateDatabase();
    if (path.isEmpty()) {
        qCWarning(lcDevice) << "no device database in" << searchFolders();
        return {CatalogLookup::NoDatabase, QStringLiteral("Error"), MissingDatabaseText};
    }

    const QString connection = freeConnectionName();
    bool found = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // A lookup only reads: never create an empty file or touch the shipped one.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            qCWarning(lcDevice) << "cannot open" << path << db.lastError().text();
        } else {
            db.transaction();
            found = DeviceCatalogReader(db).read(profile, deviceId, family);
            db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);

    if (!found) {
        qCWarning(lcDevice).nospace() << "no usable row for device id " << deviceId
                                      << " family " << family << " in " << path;
        return {CatalogLookup::UnknownDevice, QStringLiteral("Unrecognized Device"),
                UnrecognizedText};
    }
    return {CatalogLookup::Found, {}, {}};
}

qint32 DeviceCatalog::parseSigned(const QString &value)
{
    return parseNumber<qint32>(value);
}

quint32 DeviceCatalog::parseUnsigned(const QString &value)
{
    return parseNumber<quint32>(value);
}
