#include "devicecatalogreader.h"

#include "devicecatalog.h"
#include "devicelog.h"
#include "deviceprofile.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Numeric columns are read through their text, so a row may store 1024 or '0x400' alike.
qint32 signedAt(const QSqlQuery &query, int column)
{
    return DeviceCatalog::parseSigned(query.value(column).toString());
}

quint32 unsignedAt(const QSqlQuery &query, int column)
{
    return DeviceCatalog::parseUnsigned(query.value(column).toString());
}

const QString DeviceRowSql = QStringLiteral(
    "select PARTNAME, WRITEFLASHBLOCKSIZE, ERASEFLASHBLOCKSIZE, STARTFLASH, ENDFLASH,STARTEE, "
    "ENDEE, STARTUSER, ENDUSER, STARTCONFIG, ENDCONFIG, STARTGPR, ENDGPR,BYTESPERWORDFLASH, "
    "FAMILYID, DEVICEROWID\nfrom DEVICES\nwhere ");
const QString FamilyCondition = QStringLiteral(" FAMILYID = :familyId and ");
const QString DeviceIdCondition = QStringLiteral("DEVICEID = :deviceId");

const QString ConfigWordsSql =
    QStringLiteral("select ROWID, CONFIGNAME, ADDRESS, DEFAULTVALUE, IMPLEMENTEDBITS\n"
                   "from CONFIGWORDS\nwhere DEVICEROWID = :deviceRowId\norder by ADDRESS");
const QString ConfigFieldsSql =
    QStringLiteral("select ROWID, FIELDCNAME, DESCRIPTION, CONFIGWORDID\n"
                   "from CONFIGFIELDS\nwhere DEVICEROWID = :deviceRowId\norder by CONFIGWORDID");
const QString ConfigSettingsSql = QStringLiteral(
    "select SETTINGCNAME, DESCRIPTION, BITMASK, BITVALUE, CONFIGFIELDID\n"
    "from CONFIGSETTINGS\nwhere DEVICEROWID = :deviceRowId\norder by CONFIGFIELDID");

} // namespace

DeviceCatalogReader::DeviceCatalogReader(const QSqlDatabase &db)
    : m_db(db)
{
}

bool DeviceCatalogReader::read(DeviceProfile &profile, quint32 deviceId, int family)
{
    const int previousFamily = profile.family;
    quint32 deviceRowId = 0;
    if (!readDeviceRow(profile, deviceId, family, &deviceRowId)) {
        profile.reset();
        profile.family = previousFamily;
        return false;
    }
    readConfigWords(profile, deviceRowId);
    readConfigFields(profile, deviceRowId);
    readConfigSettings(profile, deviceRowId);
    return true;
}

bool DeviceCatalogReader::readDeviceRow(DeviceProfile &profile, quint32 deviceId, int family,
                                        quint32 *rowId)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QString sql = DeviceRowSql;
    if (family != 0)
        sql += FamilyCondition;
    sql += DeviceIdCondition;
    if (!query.prepare(sql)) {
        qCWarning(lcDevice) << "device row:" << query.lastError().text();
        return false;
    }
    if (family != 0)
        query.bindValue(QStringLiteral(":familyId"), family);
    query.bindValue(QStringLiteral(":deviceId"), qint32(deviceId));
    if (!query.exec()) {
        qCWarning(lcDevice) << "device row:" << query.lastError().text();
        return false;
    }
    if (!query.next())
        return false;

    profile.partName = query.value(0).toString();
    const qint32 writeBlockSize = signedAt(query, 1);
    const qint32 eraseBlockSize = signedAt(query, 2);
    profile.startFlash = signedAt(query, 3);
    profile.endFlash = signedAt(query, 4);
    profile.startEeprom = signedAt(query, 5);
    profile.endEeprom = signedAt(query, 6);
    profile.startUser = signedAt(query, 7);
    profile.endUser = signedAt(query, 8);
    profile.startConfig = signedAt(query, 9);
    profile.endConfig = signedAt(query, 10);
    profile.startGpr = signedAt(query, 11);
    profile.endGpr = signedAt(query, 12);
    const qint32 bytesPerWordFlash = signedAt(query, 13);
    profile.family = signedAt(query, 14);
    *rowId = unsignedAt(query, 15);

    // Block sizes and word width divide addresses everywhere, and a program word holds at
    // most 32 bits: a row without sane values cannot drive the device, however well the rest
    // of it reads.
    if (writeBlockSize <= 0 || eraseBlockSize <= 0 || bytesPerWordFlash <= 0
        || bytesPerWordFlash > 4) {
        qCWarning(lcDevice).nospace()
            << "device row " << profile.partName << " unusable: write block " << writeBlockSize
            << ", erase block " << eraseBlockSize << ", bytes per word " << bytesPerWordFlash;
        return false;
    }
    profile.writeBlockSize = quint32(writeBlockSize);
    profile.eraseBlockSize = quint32(eraseBlockSize);
    profile.bytesPerWordFlash = quint32(bytesPerWordFlash);
    profile.applyFamilyDefaults();
    return true;
}

bool DeviceCatalogReader::prepareFor(QSqlQuery &query, const QString &sql, quint32 deviceRowId)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        qCWarning(lcDevice) << "configuration:" << query.lastError().text();
        return false;
    }
    query.bindValue(QStringLiteral(":deviceRowId"), deviceRowId);
    if (!query.exec()) {
        qCWarning(lcDevice) << "configuration:" << query.lastError().text();
        return false;
    }
    return true;
}

void DeviceCatalogReader::readConfigWords(DeviceProfile &profile, quint32 deviceRowId)
{
    QSqlQuery query(m_db);
    if (!prepareFor(query, ConfigWordsSql, deviceRowId))
        return;
    while (query.next()) {
        ConfigWord word;
        word.rowId = unsignedAt(query, 0);
        word.name = query.value(1).toString();
        word.address = unsignedAt(query, 2);
        word.defaultValue = unsignedAt(query, 3);
        word.implementedBits = unsignedAt(query, 4);
        profile.configWords.append(word);
    }
}

void DeviceCatalogReader::readConfigFields(DeviceProfile &profile, quint32 deviceRowId)
{
    QSqlQuery query(m_db);
    if (!prepareFor(query, ConfigFieldsSql, deviceRowId))
        return;
    QList<ConfigWord> &words = profile.configWords;
    qsizetype lastWord = -1; // rows come ordered by word, so the last hit is the likely one
    while (query.next()) {
        ConfigField field;
        field.rowId = unsignedAt(query, 0);
        field.name = query.value(1).toString();
        field.description = query.value(2).toString();
        const quint32 wordId = unsignedAt(query, 3);

        if (lastWord < 0 || words[lastWord].rowId != wordId) {
            lastWord = -1;
            for (qsizetype i = 0; i < words.size(); ++i) {
                if (words[i].rowId == wordId) {
                    lastWord = i;
                    break;
                }
            }
        }
        if (lastWord < 0) {
            qCDebug(lcDevice) << "field" << field.name << "refers to no word of this device";
            continue;
        }
        words[lastWord].fields.append(field);
    }
}

void DeviceCatalogReader::readConfigSettings(DeviceProfile &profile, quint32 deviceRowId)
{
    QSqlQuery query(m_db);
    if (!prepareFor(query, ConfigSettingsSql, deviceRowId))
        return;
    QList<ConfigWord> &words = profile.configWords;
    if (words.isEmpty())
        return;
    // The word and field of the last hit; the search for a new field starts after that word
    // and wraps, so each word is searched once.
    qsizetype lastWord = 0;
    qsizetype lastField = -1;
    while (query.next()) {
        ConfigSetting setting;
        setting.name = query.value(0).toString();
        setting.description = query.value(1).toString();
        setting.bitMask = unsignedAt(query, 2);
        setting.bitValue = unsignedAt(query, 3);
        const quint32 fieldId = unsignedAt(query, 4);

        if (lastField < 0 || words[lastWord].fields[lastField].rowId != fieldId) {
            lastField = -1;
            for (qsizetype step = 1; step <= words.size() && lastField < 0; ++step) {
                const qsizetype w = (lastWord + step) % words.size();
                const QList<ConfigField> &fields = words[w].fields;
                for (qsizetype f = 0; f < fields.size(); ++f) {
                    if (fields[f].rowId == fieldId) {
                        lastWord = w;
                        lastField = f;
                        break;
                    }
                }
            }
        }
        if (lastField < 0) {
            qCDebug(lcDevice) << "setting" << setting.name << "refers to no field of this device";
            continue;
        }
        words[lastWord].fields[lastField].settings.append(setting);
    }
}
