// The device database's values. Every line of the input is parsed as a number by the catalog
// and by a reference built on std::from_chars; they must agree. The lines also fill the
// marker board's row (and its configuration word) of a small database, which a lookup then
// reads: a row it takes must hold exactly the numbers its texts say, in sound ranges.
#include "devicecatalog.h"
#include "deviceprofile.h"
#include "fuzzsupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <charconv>
#include <optional>
#include <string>

namespace {
// Reference reading of one field: empty text is 0 and any non-ASCII character is refused. Then an
// optional "0x" (base 16), "0b" (base 2) or, for a signed type only, "-" prefix is stripped,
// std::from_chars must take every remaining character, and the magnitude is range-checked for T.
template<typename T>
std::optional<T> referenceParse(const QString &text)
{
    if (text.isEmpty())
        return T(0);
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    const std::string s = text.toStdString();
    std::string_view digits(s);
    int base = 10;
    bool negative = false;
    if (digits.starts_with("0x")) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.starts_with("0b")) {
        base = 2;
        digits.remove_prefix(2);
    } else if (std::is_signed_v<T> && digits.starts_with('-')) {
        negative = true;
        digits.remove_prefix(1);
    }
    // from_chars takes a '-' of its own for signed types only; this one is unsigned.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    unsigned long long magnitude = 0;
    // Example: "12a" stops from_chars at 'a', so end falls short and the text is refused; "0x1F"
    // reads as 31.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        // A minus allows one more than a plus: "-2147483648" gives magnitude 0x80000000 and is
        // taken, "2147483648" is refused. Hex and binary never carry a sign, so "0xFFFFFFFF" is
        // refused for qint32 but taken for quint32.
        if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            return std::nullopt;
        return negative ? T(-(long long)magnitude) : T(magnitude);
    } else {
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        return T(magnitude);
    }
}

// The strict parsers must give exactly the reference's answer, refusal included, and the lenient
// ones the same number with 0 in place of a refusal.
void checkParsers(const QString &text)
{
    const auto strictSigned = DeviceCatalog::parseSignedStrict(text);
    const auto strictUnsigned = DeviceCatalog::parseUnsignedStrict(text);
    FUZZ_CHECK(strictSigned == referenceParse<qint32>(text));
    FUZZ_CHECK(strictUnsigned == referenceParse<quint32>(text));
    FUZZ_CHECK(DeviceCatalog::parseSigned(text) == strictSigned.value_or(0));
    FUZZ_CHECK(DeviceCatalog::parseUnsigned(text) == strictUnsigned.value_or(0));
}

// 0x613 is 1555, the DEVICEID of the one row inserted below; lookup() is also passed that row's
// FAMILYID, 4.
constexpr quint32 MarkerBoardId = 0x613;
// Order matters: the update binds the input's fields to these columns in turn, and checkRow
// compares number[i] with the profile field of the same column.
const char *const Columns[] = {"BYTESPERWORDFLASH", "WRITEFLASHBLOCKSIZE", "ERASEFLASHBLOCKSIZE",
                               "STARTFLASH", "ENDFLASH", "STARTEE", "ENDEE", "STARTUSER",
                               "ENDUSER", "STARTCONFIG", "ENDCONFIG", "STARTGPR", "ENDGPR"};
constexpr int ColumnCount = int(std::size(Columns));
// Filled from the three fields after those for Columns.
const char *const WordColumns[] = {"ADDRESS", "DEFAULTVALUE", "IMPLEMENTEDBITS"};

// State built once and kept for the process: the temporary folder holding the database file, the
// open connection, and the texts of the two update statements.
struct Database
{
    QTemporaryDir folder;
    QSqlDatabase db;
    QString update;
    QString updateWord;
};

Database &database()
{
    // Built on the first call; any failure aborts, since every later check would run against a
    // broken database.
    static Database d = [] {
        Database made;
        made.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        // Named DeviceCatalog::FileName so that the catalog, searching this folder, finds it.
        made.db.setDatabaseName(made.folder.filePath(QString::fromLatin1(DeviceCatalog::FileName)));
        if (!made.db.open())
            std::abort();
        QSqlQuery q(made.db);
        // The file is scratch: no sync to the disk after every input's update.
        if (!q.exec(QStringLiteral("pragma synchronous = off"))
            || !q.exec(QStringLiteral("pragma journal_mode = memory")))
            std::abort();
        const char *const schema[] = {
            "create table DEVICES (DEVICEROWID integer primary key, DEVICEID integer not null,"
            " FAMILYID integer not null, PARTNAME text not null, BYTESPERWORDFLASH,"
            " WRITEFLASHBLOCKSIZE, ERASEFLASHBLOCKSIZE, STARTFLASH, ENDFLASH, STARTEE, ENDEE,"
            " STARTUSER, ENDUSER, STARTCONFIG, ENDCONFIG, STARTGPR, ENDGPR)",
            "create table CONFIGWORDS (WORDROWID integer primary key, DEVICEROWID integer not null,"
            " CONFIGNAME text not null, ADDRESS, DEFAULTVALUE, IMPLEMENTEDBITS)",
            "create table CONFIGFIELDS (FIELDROWID integer primary key, DEVICEROWID integer not null,"
            " CONFIGWORDID integer not null, FIELDCNAME text not null, DESCRIPTION text)",
            "create table CONFIGSETTINGS (SETTINGROWID integer primary key, DEVICEROWID integer"
            " not null, CONFIGFIELDID integer not null, SETTINGCNAME text not null, DESCRIPTION"
            " text, BITMASK, BITVALUE)",
            "insert into DEVICES values (1, 1555, 4, 'TSY-MB64', 2, 64, 1024, 0, 65536, 15728640,"
            " 15729664, 2097152, 2097160, 3145728, 3145742, 0, 3936)",
            "insert into CONFIGWORDS values (1, 1, 'CONFIG1H', 3145729, 7, 207)",
            "insert into CONFIGFIELDS values (1, 1, 1, 'FOSC', 'Oscillator')",
            "insert into CONFIGSETTINGS values (1, 1, 1, 'HS', 'High speed', 15, 2)",
        };
        for (const char *statement : schema) {
            if (!q.exec(QString::fromLatin1(statement)))
                std::abort();
        }
        // Gives "update DEVICES set BYTESPERWORDFLASH = ?, WRITEFLASHBLOCKSIZE = ?, ... where
        // DEVICEROWID = 1", bound by position.
        QStringList assignments;
        for (const char *column : Columns)
            assignments << QStringLiteral("%1 = ?").arg(QLatin1String(column));
        made.update = QStringLiteral("update DEVICES set %1 where DEVICEROWID = 1").arg(assignments.join(u", "));
        assignments.clear();
        for (const char *column : WordColumns)
            assignments << QStringLiteral("%1 = ?").arg(QLatin1String(column));
        made.updateWord = QStringLiteral("update CONFIGWORDS set %1 where WORDROWID = 1").arg(assignments.join(u", "));
        return made;
    }();
    return d;
}

void checkRow(const QStringList &fields)
{
    Database &d = database();
    // Fields past the input's last line bind as empty text, which referenceParse reads as 0.
    const auto field = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    QSqlQuery q(d.db);
    q.prepare(d.update);
    for (int i = 0; i < ColumnCount; ++i)
        q.addBindValue(field(i));
    // These columns carry no declared type, so any text binds; a failure here means the scratch
    // database itself broke.
    if (!q.exec())
        std::abort();
    q.prepare(d.updateWord);
    for (int i = 0; i < 3; ++i)
        q.addBindValue(field(ColumnCount + i));
    if (!q.exec())
        std::abort();

    // A new catalog on each input, pointed at the scratch folder; if lookup() returns false the
    // input ends here and nothing more is checked.
    DeviceCatalog catalog;
    catalog.setSearchFolders({d.folder.path()});
    DeviceProfile profile;
    if (!catalog.lookup(profile, MarkerBoardId, 4))
        return;
    // A row that was taken must have every column readable as a qint32.
    std::optional<qint32> number[ColumnCount];
    for (int i = 0; i < ColumnCount; ++i) {
        number[i] = referenceParse<qint32>(field(i));
        FUZZ_CHECK(number[i].has_value());
    }
    FUZZ_CHECK(qint64(profile.bytesPerWordFlash) == *number[0]);
    FUZZ_CHECK(profile.bytesPerWordFlash >= 1 && profile.bytesPerWordFlash <= 4);
    FUZZ_CHECK(qint64(profile.writeBlockSize) == *number[1] && profile.writeBlockSize > 0);
    FUZZ_CHECK(qint64(profile.eraseBlockSize) == *number[2] && profile.eraseBlockSize > 0);
    const quint32 bounds[] = {profile.startFlash, profile.endFlash, profile.startEeprom,
                              profile.endEeprom, profile.startUser, profile.endUser,
                              profile.startConfig, profile.endConfig, profile.startGpr,
                              profile.endGpr};
    // bounds[i] pairs with number[3 + i], STARTFLASH through ENDGPR, each at least 0.
    for (int i = 0; i < 10; ++i)
        FUZZ_CHECK(*number[3 + i] >= 0 && qint64(bounds[i]) == *number[3 + i]);
    // Each start at most its end; flash must also be non-empty.
    for (int i = 0; i < 10; i += 2)
        FUZZ_CHECK(bounds[i] <= bounds[i + 1]);
    FUZZ_CHECK(profile.startFlash < profile.endFlash);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    // One field per line; a final line feed leaves an empty last field, and a '\r' stays in its
    // field.
    const QStringList fields = QString::fromUtf8(fuzzBytes(data, size)).split(u'\n');
    for (const QString &field : fields)
        checkParsers(field);
    // A lookup opens the database file and runs four statements: it takes a quarter of the
    // inputs (those whose first byte is a multiple of 4), so that the parsers, which every row
    // value passes through, get most of the time.
    if (size > 0 && data[0] % 4 == 0)
        checkRow(fields);
    return 0;
}
