/*
 * Reads one device from the catalog database into a DeviceProfile with four bound queries: the
 * device row, then its configuration words, the fields of those words and the settings of those
 * fields. read() stops when no row matches or the row fails its checks, and otherwise builds the
 * tree level by level, since fields attach only to words already read and settings only to fields
 * already attached. RowNumbers converts each row's numeric columns and keeps the first malformed
 * one, so a row is either taken whole or refused with a diagnostic naming that column.
 */
#include "devicecatalogreader.h"

#include "devicecatalog.h"
#include "devicelog.h"
#include "deviceprofile.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <array>

namespace {

// The numeric columns of one row, read through their text, so a row may store 1024 or
// '0x400' alike. A malformed number is remembered with its column instead of becoming 0: a
// row with one cannot be trusted for any of its values.
class RowNumbers
{
public:
    // Keeps a reference to the query, so it must be used only while that query stays on the same
    // row.
    explicit RowNumbers(const QSqlQuery &query)
        : m_query(query)
    {
    }

    qint32 signedAt(int column)
    {
        return take(column, DeviceCatalog::parseSignedStrict(text(column)));
    }
    quint32 unsignedAt(int column)
    {
        return take(column, DeviceCatalog::parseUnsignedStrict(text(column)));
    }

    // True until any column of this row failed to parse.
    bool ok() const { return m_badColumn < 0; }
    // "COLUMN holds 'text'" for the first malformed number of the row.
    QString problem() const
    {
        // Meaningful only after ok() has turned false; the column name comes from the query's own
        // record.
        return QStringLiteral("%1 holds '%2', which is no number")
            .arg(m_query.record().fieldName(m_badColumn), m_badText);
    }

private:
    QString text(int column) const { return m_query.value(column).toString(); }

    template<typename T>
    T take(int column, const std::optional<T> &value)
    {
        // Only the first malformed column is recorded; later ones in the same row leave it as it
        // is.
        if (!value && ok()) {
            m_badColumn = column;
            m_badText = text(column);
        }
        // A malformed value reads as 0 so the caller can finish the row and decide once, through
        // ok(), after all columns.
        return value.value_or(0);
    }

    const QSqlQuery &m_query;
    int m_badColumn = -1;
    QString m_badText;
};

// STARTFLASH to ENDGPR: five start and end pairs, in that order, from column 3 on.
constexpr int FirstRangeColumn = 3;
// Columns 3 to 12 of the device row; bounds[i] is column 3 + i, so even indexes are starts and odd
// ones ends.
constexpr int RangeColumnCount = 10;

// Every loop over a memory counts upwards to the end of its range: a negative bound (which
// would read as an address near 0xFFFFFFFF) or an end below its start would make such a loop
// wrap and run for ever. Program memory must also hold something.
QString rangeProblem(const QSqlQuery &query, const std::array<qint32, RangeColumnCount> &bounds)
{
    const auto name = [&query](int i) {
        return query.record().fieldName(FirstRangeColumn + i);
    };
    // Any negative bound is refused first, before the pairs are compared.
    for (int i = 0; i < RangeColumnCount; ++i) {
        if (bounds[i] < 0)
            return QStringLiteral("%1 holds %2, which is no address").arg(name(i)).arg(bounds[i]);
    }
    // Pairs in column order: program memory, EEPROM, user ids, configuration, GPR. Only program
    // memory must be non-empty: STARTFLASH 0 with ENDFLASH 0 is refused, while STARTEE 0 with
    // ENDEE 0 passes as a device without EEPROM.
    for (int i = 0; i < RangeColumnCount; i += 2) {
        const bool programMemory = i == 0;
        if (bounds[i + 1] < bounds[i] || (programMemory && bounds[i + 1] == bounds[i]))
            return QStringLiteral("%1 %2 with %3 %4 is %5 range")
                .arg(name(i))
                .arg(bounds[i])
                .arg(name(i + 1))
                .arg(bounds[i + 1])
                .arg(programMemory ? QStringLiteral("an empty or inverted")
                                   : QStringLiteral("an inverted"));
    }
    // An empty string means every range passed.
    return {};
}

// Ends in "where " so that the optional family condition and then the device id condition can be
// appended; the column order here fixes the indexes readDeviceRow reads.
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
    // readDeviceRow writes the family before it may refuse the row, and reset() leaves the family
    // alone, so the earlier one is saved to be put back.
    const int previousFamily = profile.family;
    quint32 deviceRowId = 0;
    if (!readDeviceRow(profile, deviceId, family, &deviceRowId)) {
        // readDeviceRow may have written part name, family and ranges before refusing the row, so
        // the profile goes back to its defaults.
        profile.reset();
        profile.family = previousFamily;
        return false;
    }
    // Words, then fields, then settings: each step looks up parents the previous step appended. A
    // failing configuration query leaves that level empty without failing the lookup.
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
    // Family 0 adds no family condition, so a row of any family with this id matches.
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
    // Only the first row the query returns is read; further rows with the same id are ignored.
    if (!query.next())
        return false;

    // The part name is taken as text before the numbers, so every diagnostic below can name the
    // row.
    profile.partName = query.value(0).toString();
    RowNumbers numbers(query);
    const qint32 writeBlockSize = numbers.signedAt(1);
    const qint32 eraseBlockSize = numbers.signedAt(2);
    std::array<qint32, RangeColumnCount> bounds;
    for (int i = 0; i < RangeColumnCount; ++i)
        bounds[i] = numbers.signedAt(FirstRangeColumn + i);
    const qint32 bytesPerWordFlash = numbers.signedAt(13);
    // Written to the profile before the row is accepted; read() restores the earlier family on
    // refusal.
    profile.family = numbers.signedAt(14);
    *rowId = numbers.unsignedAt(15);
    // Malformed numbers are checked before ranges so that a 0 standing in for bad text is never
    // reported as a range problem.
    if (!numbers.ok()) {
        qCWarning(lcDevice).noquote().nospace()
            << "device row " << profile.partName << " refused: " << numbers.problem();
        return false;
    }
    if (const QString problem = rangeProblem(query, bounds); !problem.isEmpty()) {
        qCWarning(lcDevice).noquote().nospace()
            << "device row " << profile.partName << " refused: " << problem;
        return false;
    }
    // These casts keep their values because rangeProblem has refused every negative bound.
    profile.startFlash = quint32(bounds[0]);
    profile.endFlash = quint32(bounds[1]);
    profile.startEeprom = quint32(bounds[2]);
    profile.endEeprom = quint32(bounds[3]);
    profile.startUser = quint32(bounds[4]);
    profile.endUser = quint32(bounds[5]);
    profile.startConfig = quint32(bounds[6]);
    profile.endConfig = quint32(bounds[7]);
    profile.startGpr = quint32(bounds[8]);
    profile.endGpr = quint32(bounds[9]);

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
    // Positive and at most 4 by now, so the unsigned casts keep their values.
    profile.writeBlockSize = quint32(writeBlockSize);
    profile.eraseBlockSize = quint32(eraseBlockSize);
    profile.bytesPerWordFlash = quint32(bytesPerWordFlash);
    // Must follow the family assignment: bytesPerAddress and blankValue come from that family's
    // traits and overwrite what reset() set.
    profile.applyFamilyDefaults();
    return true;
}

bool DeviceCatalogReader::prepareFor(QSqlQuery &query, const QString &sql, quint32 deviceRowId)
{
    // Each reader makes one pass over its rows, so no row needs to be revisited.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        qCWarning(lcDevice) << "configuration:" << query.lastError().text();
        return false;
    }
    // The only parameter the three configuration statements share.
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
    // Rows come in ADDRESS order, so configWords ends up sorted by address.
    while (query.next()) {
        ConfigWord word;
        RowNumbers numbers(query);
        word.rowId = numbers.unsignedAt(0);
        word.name = query.value(1).toString();
        word.address = numbers.unsignedAt(2);
        word.defaultValue = numbers.unsignedAt(3);
        word.implementedBits = numbers.unsignedAt(4);
        if (!numbers.ok()) {
            qCWarning(lcDevice).noquote().nospace()
                << "configuration word " << word.name << " dropped: " << numbers.problem();
            // A dropped word also loses its fields and settings, since they find no parent later.
            continue;
        }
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
        RowNumbers numbers(query);
        field.rowId = numbers.unsignedAt(0);
        field.name = query.value(1).toString();
        field.description = query.value(2).toString();
        const quint32 wordId = numbers.unsignedAt(3);
        if (!numbers.ok()) {
            qCWarning(lcDevice).noquote().nospace()
                << "configuration field " << field.name << " dropped: " << numbers.problem();
            continue;
        }

        // The search runs only when the word id changes; five consecutive fields of one word cost
        // one scan of the words, not five.
        if (lastWord < 0 || words[lastWord].rowId != wordId) {
            lastWord = -1;
            for (qsizetype i = 0; i < words.size(); ++i) {
                if (words[i].rowId == wordId) {
                    lastWord = i;
                    break;
                }
            }
        }
        // A field whose word was dropped or belongs to no word of this device is skipped with a
        // debug message only.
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
    // Without words no field exists to attach a setting to, and the modulo below would divide by
    // zero.
    if (words.isEmpty())
        return;
    // The word and field of the last hit; the search for a new field starts after that word
    // and wraps, so each word is searched once.
    qsizetype lastWord = 0;
    qsizetype lastField = -1;
    while (query.next()) {
        ConfigSetting setting;
        RowNumbers numbers(query);
        setting.name = query.value(0).toString();
        setting.description = query.value(1).toString();
        setting.bitMask = numbers.unsignedAt(2);
        setting.bitValue = numbers.unsignedAt(3);
        const quint32 fieldId = numbers.unsignedAt(4);
        if (!numbers.ok()) {
            qCWarning(lcDevice).noquote().nospace()
                << "configuration setting " << setting.name << " dropped: " << numbers.problem();
            continue;
        }

        if (lastField < 0 || words[lastWord].fields[lastField].rowId != fieldId) {
            lastField = -1;
            // With three words and lastWord 1 the words are tried in the order 2, 0, 1; the
            // lastField test in the condition ends the outer loop as soon as the inner one finds
            // the field.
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
        // lastWord and lastField now name the matching field and are kept for the next row.
        words[lastWord].fields[lastField].settings.append(setting);
    }
}
