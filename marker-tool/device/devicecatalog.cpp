/*
 * Locates the device database file on a list of folders and reads one device's profile from it
 * through a read-only SQLite connection opened for that single lookup. searchFolders() gives
 * either the caller's folders or the default list, and locateDatabase() returns the file in the
 * first folder that holds it. lookup() opens that file under a connection name no other part of
 * the program holds, lets DeviceCatalogReader fill the profile and then removes the connection.
 * The number parsers turn the database's textual numbers into values and refuse any text that is
 * not wholly a number.
 */
#include "devicecatalog.h"

#include "devicecatalogreader.h"
#include "devicelog.h"
#include "deviceprofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardPaths>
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

// Value of one hexadecimal digit of either case, -1 for any other character; the caller compares
// the result with the base, so 'a' (10) fails in a decimal number.
int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The whole text must be the number: no white space, no second prefix, no sign but a leading
// '-' on a signed decimal. QString's own conversions accept " 5" and a second "0x", which
// would turn a typing error in the database into a plausible address.
template<typename T>
std::optional<T> parseNumberStrictly(const QString &value)
{
    // An empty column counts as 0, not as malformed.
    if (value.isEmpty())
        return T(0);
    QStringView digits(value);
    int base = 10;
    bool negative = false;
    // Only one prefix is stripped, so in "0x0x10" the second 'x' fails as a digit; a '-' is looked
    // for only when no prefix matched, so "-0x5" fails on its 'x'.
    if (digits.startsWith(QLatin1String("0x"))) {
        base = 16;
        digits = digits.mid(2);
    } else if (digits.startsWith(QLatin1String("0b"))) {
        base = 2;
        digits = digits.mid(2);
    } else if (std::is_signed_v<T> && digits.startsWith(u'-')) {
        negative = true;
        digits = digits.mid(1);
    }
    // A prefix or sign with nothing after it, such as "0x" or "-", is malformed.
    if (digits.isEmpty())
        return std::nullopt;
    // The largest magnitude T can hold: 2147483648 for a negative signed value, 2147483647 for a
    // positive one, 4294967295 for unsigned.
    const quint64 limit = std::is_signed_v<T> ? (negative ? 0x80000000u : 0x7FFFFFFFu)
                                              : 0xFFFFFFFFu;
    quint64 magnitude = 0;
    for (const QChar c : digits) {
        const int digit = digitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
        // Checked after every digit, so the magnitude stays far below quint64 overflow;
        // "2147483648" as qint32 fails on its last digit.
        if (magnitude > limit)
            return std::nullopt;
    }
    // Negating in qint64 lets "-2147483648" come out as the smallest qint32 without overflowing.
    return negative ? T(-qint64(magnitude)) : T(magnitude);
}

// "devices" unless another part of the program holds that connection open.
QString freeConnectionName()
{
    const QString name = QString::fromLatin1(DeviceCatalog::ConnectionName);
    if (!QSqlDatabase::contains(name))
        return name;
    // A fresh UUID suffix gives a name that differs from any connection already registered.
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
    // Once set, the caller's list is used as given, even when it is empty.
    if (m_customFolders)
        return m_searchFolders;
    // Without an application object there is no program folder, so only the working directory and
    // the data folders are searched.
    return defaultSearchFolders(QCoreApplication::instance()
                                    ? QCoreApplication::applicationDirPath()
                                    : QString());
}

QStringList DeviceCatalog::defaultSearchFolders(const QString &programFolder)
{
    // The working directory comes first and stays relative, so it follows the current directory at
    // each lookup.
    QStringList folders{QStringLiteral(".")};
    if (!programFolder.isEmpty()) {
        folders.append(programFolder);
        folders.append(QDir::cleanPath(programFolder + QLatin1Char('/')
                                       + QLatin1String(TESSARY_DATA_FROM_BIN)));
    }
    const QString subfolder = QStringLiteral("/" TESSARY_DATA_SUBFOLDER);
    for (const QString &data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString folder = QDir::cleanPath(data + subfolder);
        // A data location met twice, or equal to one of the program's folders, is listed once.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QString DeviceCatalog::locateDatabase() const
{
    // The first folder holding the file wins, in the order searchFolders() gives.
    for (const QString &folder : searchFolders()) {
        const QFileInfo candidate(QDir(folder), QString::fromLatin1(FileName));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

CatalogLookup DeviceCatalog::lookup(DeviceProfile &profile, quint32 deviceId, int family)
{
    // Reset before anything else, so every return, a missing database included, leaves only
    // defaults, the given id and the family the profile already had.
    profile.reset();
    profile.deviceId = deviceId;

    const QString path = locateDatabase();
    if (path.isEmpty()) {
        qCWarning(lcDevice) << "no device database in" << searchFolders();
        return {CatalogLookup::NoDatabase, QStringLiteral("Error"), MissingDatabaseText};
    }

    // Lookups on several threads (markerctl on several markers) must not pick the same free
    // name: the second addDatabase would take the first one's connection away.
    static QMutex naming;
    QMutexLocker namingLock(&naming);
    const QString connection = freeConnectionName();
    bool found = false;
    {
        // The handle lives only in this block, so no copy of the connection is still in use when
        // removeDatabase runs below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // The name is registered by now, so another thread's freeConnectionName sees it taken;
        // opening and reading run outside the lock.
        namingLock.unlock();
        db.setDatabaseName(path);
        // A lookup only reads: never create an empty file or touch the shipped one.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            qCWarning(lcDevice) << "cannot open" << path << db.lastError().text();
        } else {
            // One transaction around the four reads, committed although nothing was written.
            db.transaction();
            found = DeviceCatalogReader(db).read(profile, deviceId, family);
            db.commit();
            db.close();
        }
    }
    // Removed on every path, opened or not, so repeated lookups do not collect connections.
    QSqlDatabase::removeDatabase(connection);

    if (!found) {
        qCWarning(lcDevice).nospace() << "no usable row for device id " << deviceId
                                      << " family " << family << " in " << path;
        return {CatalogLookup::UnknownDevice, QStringLiteral("Unrecognized Device"),
                UnrecognizedText};
    }
    // Title and text stay empty on success; only a failing outcome carries a warning.
    return {CatalogLookup::Found, {}, {}};
}

std::optional<qint32> DeviceCatalog::parseSignedStrict(const QString &value)
{
    return parseNumberStrictly<qint32>(value);
}

std::optional<quint32> DeviceCatalog::parseUnsignedStrict(const QString &value)
{
    return parseNumberStrictly<quint32>(value);
}

qint32 DeviceCatalog::parseSigned(const QString &value)
{
    // Malformed text becomes 0 here; a caller that must tell 0 from an error uses the strict form.
    return parseSignedStrict(value).value_or(0);
}

quint32 DeviceCatalog::parseUnsigned(const QString &value)
{
    return parseUnsignedStrict(value).value_or(0);
}
