/*
 * Tests the device catalog: how SQL scripts split into statements, strict and lenient number
 * parsing, lookups in the built database and in small databases written into temporary folders,
 * the refusal of malformed or damaged rows and files, and the order in which folders are searched.
 * writeDatabase creates a SQLite file from the schema plus given statements, using a connection
 * name of its own. The guards restore the working directory and the environment variables a test
 * changes. A lookup that fails sets the device id and leaves the profile's other fields as they
 * were.
 */
#include "devicecatalog.h"
#include "deviceprofile.h"
#include "logcapture.h"
#include "memoryimage.h"
#include "memoryrange.h"
#include "sqlscript.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace DeviceFamily;

namespace {

// The four tables the catalog reads. Only the row ids have a type, so a test can store a number
// either as text or as an integer.
const QString Schema[] = {
    QStringLiteral("create table DEVICES (DEVICEROWID integer primary key, DEVICEID, FAMILYID, "
                   "PARTNAME, BYTESPERWORDFLASH, WRITEFLASHBLOCKSIZE, ERASEFLASHBLOCKSIZE, "
                   "STARTFLASH, ENDFLASH, STARTEE, ENDEE, STARTUSER, ENDUSER, STARTCONFIG, "
                   "ENDCONFIG, STARTGPR, ENDGPR)"),
    QStringLiteral("create table CONFIGWORDS (WORDROWID integer primary key, DEVICEROWID, "
                   "CONFIGNAME, ADDRESS, DEFAULTVALUE, IMPLEMENTEDBITS)"),
    QStringLiteral("create table CONFIGFIELDS (FIELDROWID integer primary key, DEVICEROWID, "
                   "CONFIGWORDID, FIELDCNAME, DESCRIPTION)"),
    QStringLiteral("create table CONFIGSETTINGS (SETTINGROWID integer primary key, "
                   "DEVICEROWID, CONFIGFIELDID, SETTINGCNAME, DESCRIPTION, BITMASK, BITVALUE)"),
};

// A device row with usable geometry; the other columns stay NULL (read as 0).
QString deviceRow(int rowId, int deviceId, int family, const QString &name)
{
    // Example: deviceRow(1, 7, Family14, "FIRST-F2") inserts row 1 with device id 7, two bytes per
    // word, write block 64, erase block 1024 and a flash end of 32768 (0x8000). name goes between
    // the quotes as given, so it must not contain a quote.
    return QStringLiteral("insert into DEVICES (DEVICEROWID, DEVICEID, FAMILYID, PARTNAME, "
                          "BYTESPERWORDFLASH, WRITEFLASHBLOCKSIZE, ERASEFLASHBLOCKSIZE, "
                          "ENDFLASH) values (%1, %2, %3, '%4', 2, 64, 1024, 32768)")
        .arg(rowId)
        .arg(deviceId)
        .arg(family)
        .arg(name);
}

// Writes devices.db into folder from the statements, after the schema unless told otherwise.
void writeDatabase(const QString &folder, const QStringList &statements, bool withSchema = true)
{
    // A connection name of its own, so it never meets the catalog's connections. The inner block
    // releases every QSqlDatabase handle before removeDatabase, which needs them gone.
    const QString connection = QStringLiteral("fixture-writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("devices.db")));
        // QVERIFY returns only from this helper: the failure is recorded and the calling test goes
        // on to its lookup.
        QVERIFY(db.open());
        QSqlQuery query(db);
        QStringList all;
        if (withSchema)
            all = QStringList(std::begin(Schema), std::end(Schema));
        all += statements;
        for (const QString &statement : all)
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(connection);
}

// Restores the working directory a test changed.
struct CurrentDirGuard
{
    // Taken when the guard is made, so the guard must be created before the test changes
    // directory.
    QString saved = QDir::currentPath();
    ~CurrentDirGuard() { QDir::setCurrent(saved); }
};

// Sets an environment variable for one test and restores it (or its absence) afterwards.
struct EnvironmentGuard
{
    QByteArray name;
    bool wasSet;
    QByteArray saved;
    // wasSet tells an unset variable from an empty one, so the destructor can unset it again
    // rather than leave it empty.
    EnvironmentGuard(const char *variable, const QString &value)
        : name(variable), wasSet(qEnvironmentVariableIsSet(variable)), saved(qgetenv(variable))
    {
        qputenv(variable, QFile::encodeName(value));
    }
    ~EnvironmentGuard()
    {
        if (wasSet)
            qputenv(name.constData(), saved);
        else
            qunsetenv(name.constData());
    }
};

} // namespace

// QTest runs the private slots in declaration order, and each *_data slot supplies the rows for
// the slot of the same name without the suffix.
class TestDeviceCatalog : public QObject
{
    Q_OBJECT

private slots:
    void scriptSplitsAtStatementEnds_data();
    void scriptSplitsAtStatementEnds();
    void parseNumbers_data();
    void parseNumbers();

    void markerBoardFromTheBuiltDatabase();
    void everyFamilyRowOfTheBuiltDatabase_data();
    void everyFamilyRowOfTheBuiltDatabase();
    void wrongFamilyIsUnrecognized();

    void familySelection_data();
    void familySelection();
    void numbersStoredAsText();
    void malformedNumberRefusesTheRow_data();
    void malformedNumberRefusesTheRow();
    void malformedConfigNumbersDropTheirRow();
    void negativeOrInvertedRangeRefusesTheRow_data();
    void negativeOrInvertedRangeRefusesTheRow();
    void fieldsAndSettingsAttachToTheirOwners();
    void damagedDatabases_data();
    void damagedDatabases();
    void noDatabaseAnywhere();
    void searchOrder();
    void programFolderFoundFromAnotherWorkingDirectory();
    void defaultFoldersEndInTheDataFolders();
    void installedDatabaseFound_data();
    void installedDatabaseFound();
    void busyConnectionNameIsLeftAlone();
};

void TestDeviceCatalog::scriptSplitsAtStatementEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("two statements") << "create table A (X);\ninsert into A values (1);"
                                    << QStringList{"create table A (X)", "insert into A values (1)"};
    // Semicolons inside single or double quotes do not end a statement.
    QTest::newRow("semicolon in text") << "insert into A values ('a; b', \"c;\");"
                                       << QStringList{"insert into A values ('a; b', \"c;\")"};
    // A doubled single quote stays inside the string.
    QTest::newRow("doubled quote") << "insert into A values ('it''s; fine');"
                                   << QStringList{"insert into A values ('it''s; fine')"};
    // Both comment forms are removed together with the semicolons inside them; a line comment runs
    // to the end of the line or of the script.
    QTest::newRow("comments") << "-- a; comment\nselect 1; /* more; */ select 2 -- end;"
                              << QStringList{"select 1", "select 2"};
    QTest::newRow("last statement without semicolon") << "select 1;\n\n select 2\n"
                                                      << QStringList{"select 1", "select 2"};
    // Separators and whitespace alone give no statements.
    QTest::newRow("empty statements dropped") << ";;  ;\n" << QStringList{};
}

void TestDeviceCatalog::scriptSplitsAtStatementEnds()
{
    QFETCH(QString, script);
    QStringList statements = splitSqlScript(script);
    // simplified() folds inner whitespace and newlines, so only the statements' words are
    // compared.
    for (QString &statement : statements)
        statement = statement.simplified();
    QTEST(statements, "statements");
}

void TestDeviceCatalog::parseNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("asSigned");
    QTest::addColumn<quint32>("asUnsigned");
    QTest::addColumn<bool>("signedWellFormed");
    QTest::addColumn<bool>("unsignedWellFormed");

    // The lenient parsers return 0 for anything malformed or out of range; the strict ones return
    // nullopt instead. Example: "-5" is a well-formed signed number, so parseSigned gives -5, but
    // it is not unsigned, so parseUnsigned gives 0 and parseUnsignedStrict nullopt.
    QTest::newRow("hex") << "0x300000" << 3145728 << 3145728u << true << true;
    QTest::newRow("hex digits of either case") << "0x3fFf" << 0x3FFF << 0x3FFFu << true << true;
    QTest::newRow("binary") << "0b1010" << 10 << 10u << true << true;
    QTest::newRow("decimal") << "1555" << 1555 << 1555u << true << true;
    // An empty string is a well-formed 0 for both strict parsers; an empty column therefore reads
    // as 0.
    QTest::newRow("empty is 0") << "" << 0 << 0u << true << true;
    QTest::newRow("negative") << "-5" << -5 << 0u << true << false;
    QTest::newRow("signed range ends") << "-2147483648" << qint32(0x80000000) << 0u << true
                                       << false;
    // 0xFFFFFFFF fits only the unsigned parsers; 4294967296 is one past the unsigned range and
    // fits neither.
    QTest::newRow("past signed range") << "0xFFFFFFFF" << 0 << 0xFFFFFFFFu << false << true;
    QTest::newRow("past unsigned range") << "4294967296" << 0 << 0u << false << false;
    // Malformed: 0 from the lenient forms, nothing from the strict ones.
    QTest::newRow("upper-case X is not hex") << "0X300000" << 0 << 0u << false << false;
    QTest::newRow("prefix twice") << "0x0x10" << 0 << 0u << false << false;
    QTest::newRow("prefix alone") << "0x" << 0 << 0u << false << false;
    QTest::newRow("trailing letters") << "12ab" << 0 << 0u << false << false;
    QTest::newRow("leading space") << " 5" << 0 << 0u << false << false;
    QTest::newRow("trailing space") << "5 " << 0 << 0u << false << false;
    QTest::newRow("plus sign") << "+5" << 0 << 0u << false << false;
    QTest::newRow("signed hex") << "0x-5" << 0 << 0u << false << false;
    QTest::newRow("binary with a bad digit") << "0b102" << 0 << 0u << false << false;
    QTest::newRow("a decimal point") << "1024.0" << 0 << 0u << false << false;
}

void TestDeviceCatalog::parseNumbers()
{
    QFETCH(QString, text);
    QFETCH(qint32, asSigned);
    QFETCH(quint32, asUnsigned);
    QFETCH(bool, signedWellFormed);
    QFETCH(bool, unsignedWellFormed);
    QCOMPARE(DeviceCatalog::parseSigned(text), asSigned);
    QCOMPARE(DeviceCatalog::parseUnsigned(text), asUnsigned);
    // The lenient value in a row is also the strict value when wellFormed is set, which is why
    // malformed rows carry 0.
    QCOMPARE(DeviceCatalog::parseSignedStrict(text), signedWellFormed ? std::optional(asSigned)
                                                                      : std::nullopt);
    QCOMPARE(DeviceCatalog::parseUnsignedStrict(text),
             unsignedWellFormed ? std::optional(asUnsigned) : std::nullopt);
}

void TestDeviceCatalog::markerBoardFromTheBuiltDatabase()
{
    // Reads the devices.db built into the bin folder; every value checked below comes from the
    // board's row there, down to the settings of its configuration fields.
    DeviceCatalog catalog;
    catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
    DeviceProfile profile;
    QVERIFY(catalog.lookup(profile, 0x613, Family16));

    QCOMPARE(profile.partName, QStringLiteral("TSY-MB64"));
    QCOMPARE(profile.deviceId, 0x613u);
    QCOMPARE(profile.family, int(Family16));
    QCOMPARE(profile.writeBlockSize, 64u);
    QCOMPARE(profile.eraseBlockSize, 1024u);
    QCOMPARE(profile.bytesPerWordFlash, 2u);
    QCOMPARE(profile.bytesPerAddress, 1u);
    QCOMPARE(profile.blankValue, 0xFFFFu);
    QCOMPARE(MemoryRange({profile.startFlash, profile.endFlash}), MemoryRange({0, 0x10000}));
    QCOMPARE(MemoryRange({profile.startEeprom, profile.endEeprom}),
             MemoryRange({0xF00000, 0xF00400}));
    QCOMPARE(MemoryRange({profile.startConfig, profile.endConfig}),
             MemoryRange({0x300000, 0x30000E}));
    QCOMPARE(MemoryRange({profile.startUser, profile.endUser}),
             MemoryRange({0x200000, 0x200008}));
    QCOMPARE(profile.maxPacketSize(), 3921u);
    QVERIFY(profile.configSeparate());

    // Fourteen words, one per address from 0x300000, which matches the configuration range
    // [0x300000, 0x30000E).
    QCOMPARE(profile.configWords.size(), 14);
    for (int i = 0; i < profile.configWords.size(); ++i)
        QCOMPARE(profile.configWords[i].address, 0x300000u + i);
    const ConfigWord config1h = profile.configWord(0x300001);
    QCOMPARE(config1h.name, QStringLiteral("CONFIG1H"));
    QCOMPARE(config1h.fields.size(), 2);
    QCOMPARE(config1h.fields[0].name, QStringLiteral("CLKSRC"));
    QCOMPARE(config1h.fields[0].settings.size(), 3);
    QCOMPARE(config1h.fields[0].settings[2].name, QStringLiteral("CLKSRC_INTERNAL"));
    QCOMPARE(config1h.fields[0].settings[2].bitMask, 0x0Fu);
    QCOMPARE(config1h.fields[0].settings[2].bitValue, 0x08u);

    // Its defaults land in the image's configuration slots.
    MemoryImage image(&profile);
    image.blank();
    // Only the low 16 bits of the slots in use are compared; slot 7 must be all ones across its
    // whole value.
    QCOMPARE(image.configSlot(0) & 0xFFFF, 0x0700u);
    QCOMPARE(image.configSlot(6) & 0xFFFF, 0x400Fu);
    QCOMPARE(image.configSlot(7), 0xFFFFFFFFu);
}

void TestDeviceCatalog::everyFamilyRowOfTheBuiltDatabase_data()
{
    QTest::addColumn<quint32>("deviceId");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("partName");
    QTest::addColumn<quint32>("bytesPerAddress");
    QTest::addColumn<quint32>("blankValue");
    QTest::addColumn<quint32>("maxPacketSize");
    QTest::addColumn<bool>("configInFlash");
    QTest::addColumn<bool>("configSeparate");
    QTest::addColumn<bool>("hasEeprom");

    // The two Family14 rows differ in hasEeprom only: device 161 has an EEPROM range and 162 has
    // none.
    QTest::newRow("Family14 erase") << 161u << int(Family14) << "TSY-T14E" << 2u << 0x3FFFu << 95u
                                    << false << false << true;
    QTest::newRow("Family14 no erase") << 162u << int(Family14) << "TSY-T14N" << 2u << 0x3FFFu
                                       << 95u << false << false << false;
    QTest::newRow("Family24") << 179u << int(Family24) << "TSY-T24" << 2u << 0xFFFFFFu << 29696u
                              << false << true << false;
    // Among these rows, only Family32 has its configuration inside program memory.
    QTest::newRow("Family32") << 83u << int(Family32) << "TSY-T32" << 1u << 0xFFFFFFFFu << 0x7800u
                              << true << false << false;
    // Family 0 selects by device id alone and gives the same Family32 row.
    QTest::newRow("by id alone") << 83u << 0 << "TSY-T32" << 1u << 0xFFFFFFFFu << 0x7800u << true
                                 << false << false;
}

void TestDeviceCatalog::everyFamilyRowOfTheBuiltDatabase()
{
    QFETCH(quint32, deviceId);
    QFETCH(int, family);
    DeviceCatalog catalog;
    catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
    DeviceProfile profile;
    // A CatalogLookup converts to true when the device was found.
    QVERIFY(catalog.lookup(profile, deviceId, family));
    QTEST(profile.partName, "partName");
    QTEST(profile.bytesPerAddress, "bytesPerAddress");
    QTEST(profile.blankValue, "blankValue");
    QTEST(profile.maxPacketSize(), "maxPacketSize");
    QTEST(profile.configInFlash(), "configInFlash");
    QTEST(profile.configSeparate(), "configSeparate");
    QTEST(profile.hasEeprom(), "hasEeprom");
}

void TestDeviceCatalog::wrongFamilyIsUnrecognized()
{
    DeviceCatalog catalog;
    catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
    DeviceProfile profile;
    profile.family = Family24; // from an earlier connection
    // A row for 0x613 exists, but not in Family14, so the lookup counts it as an unknown device.
    const CatalogLookup result = catalog.lookup(profile, 0x613, Family14);
    QVERIFY(!result);

    QCOMPARE(result.outcome, CatalogLookup::UnknownDevice);
    QCOMPARE(result.title, QStringLiteral("Unrecognized Device"));
    QCOMPARE(result.text,
             QStringLiteral("This device does not have an entry in the DEVICES.DB database.\n"
                            "Please add it to the DEVICES.SQL script and regenerate the "
                            "database."));
    QCOMPARE(profile.deviceId, 0x613u);
    // The family set before the lookup is kept even though deviceId is now set.
    QCOMPARE(profile.family, int(Family24));
    QVERIFY(profile.partName.isEmpty());
    // No geometry was taken from any row: the end of flash is still 0.
    QCOMPARE(profile.endFlash, 0u);
}

void TestDeviceCatalog::familySelection_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("partName"); // empty: unrecognized

    // Device id 7 has two rows. Family 0 takes the first row of the id, and a named family picks
    // its own row.
    QTest::newRow("family 0 takes the first row of the id") << 0 << "FIRST-F2";
    QTest::newRow("family 4 narrows the id") << int(Family16) << "SECOND-F4";
    // Family24 exists only under id 8, so asking for id 7 in Family24 finds nothing.
    QTest::newRow("family without a row") << int(Family24) << "";
}

void TestDeviceCatalog::familySelection()
{
    QFETCH(int, family);
    QFETCH(QString, partName);
    QTemporaryDir dir;
    writeDatabase(dir.path(), {deviceRow(1, 7, Family14, QStringLiteral("FIRST-F2")),
                               deviceRow(2, 7, Family16, QStringLiteral("SECOND-F4")),
                               deviceRow(3, 8, Family24, QStringLiteral("OTHER-ID"))});
    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;

    const CatalogLookup result = catalog.lookup(profile, 7, family);
    // An empty part name in the data means not found. A lookup that succeeds has an empty title,
    // and one that fails has a title.
    QCOMPARE(result.found(), !partName.isEmpty());
    QCOMPARE(profile.partName, partName);
    QCOMPARE(result.title.isEmpty(), !partName.isEmpty());
}

void TestDeviceCatalog::numbersStoredAsText()
{
    QTemporaryDir dir;
    // One column in each text form: hex, binary, decimal, empty, and a plain integer for ENDFLASH.
    writeDatabase(dir.path(),
                  {deviceRow(1, 9, Family16, QStringLiteral("TEXT")),
                   QStringLiteral("update DEVICES set STARTCONFIG = '0x300000', "
                                  "ENDCONFIG = '0x30000E', STARTGPR = '0b1010', "
                                  "ENDGPR = '3935', STARTUSER = '', ENDFLASH = 32768, "
                                  "ENDEE = '0xF00100'")});
    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;
    QVERIFY(catalog.lookup(profile, 9, Family16));
    QCOMPARE(profile.startConfig, 3145728u);
    QCOMPARE(profile.endConfig, 0x30000Eu);
    QCOMPARE(profile.startGpr, 10u);
    QCOMPARE(profile.endGpr, 3935u);
    QCOMPARE(profile.startUser, 0u); // an empty column
    QCOMPARE(profile.endFlash, 32768u);
    QCOMPARE(profile.endEeprom, 0xF00100u);
    // There are no CONFIGWORDS rows for this device, so the list stays empty.
    QVERIFY(profile.configWords.isEmpty());
}

void TestDeviceCatalog::malformedNumberRefusesTheRow_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    // Each row breaks one column of an otherwise valid row, including the family and a block size.
    QTest::newRow("prefix twice") << "STARTCONFIG" << "0x0x300000";
    QTest::newRow("upper-case X") << "ENDCONFIG" << "0X30000E";
    QTest::newRow("trailing letters") << "ENDGPR" << "12ab";
    QTest::newRow("leading space") << "ENDFLASH" << " 32768";
    QTest::newRow("prefix alone") << "STARTEE" << "0x";
    QTest::newRow("in a block size") << "ERASEFLASHBLOCKSIZE" << "0x0x400";
    QTest::newRow("in the family") << "FAMILYID" << "4a";
    // The row is refused for 0xFFFFFFFF, which only the unsigned parser accepts, so ENDUSER is
    // read as a signed number.
    QTest::newRow("past the signed range") << "ENDUSER" << "0xFFFFFFFF";
}

// One bad number and none of the row can be trusted: it is refused like a missing row.
void TestDeviceCatalog::malformedNumberRefusesTheRow()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QTemporaryDir dir;
    // ENDFLASH, STARTEE and ENDEE are given values first so that, had the bad column been skipped
    // and the row used, they would show up in the profile; the checks below expect them still 0.
    writeDatabase(dir.path(),
                  {deviceRow(1, 9, Family16, QStringLiteral("BAD")),
                   QStringLiteral("update DEVICES set ENDFLASH = '0x8000', STARTEE = '0xF00000', "
                                  "ENDEE = '0xF00100'"),
                   QStringLiteral("update DEVICES set %1 = '%2'").arg(column, text)});
    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;
    profile.family = Family24; // from an earlier connection
    // Collects the log messages under the given rule while the lookup runs, so the diagnostic can
    // be checked afterwards.
    LogCapture log(QStringLiteral("tessary.device.debug=false"));

    // Family 0, so only the device id selects the row.
    const CatalogLookup result = catalog.lookup(profile, 9, 0);
    QCOMPARE(result.outcome, CatalogLookup::UnknownDevice);
    QCOMPARE(result.title, QStringLiteral("Unrecognized Device"));
    QCOMPARE(profile.deviceId, 9u);
    QCOMPARE(profile.family, int(Family24));
    QVERIFY(profile.partName.isEmpty());
    QCOMPARE(profile.endFlash, 0u);
    QCOMPARE(profile.endEeprom, 0u);
    QCOMPARE(profile.eraseBlockSize, 1024u);
    // The diagnostic names the column and quotes its text, for example "ENDGPR holds '12ab'".
    const QString diagnostic = QStringLiteral("%1 holds '%2'").arg(column, text);
    QVERIFY2(log.texts.join(u'\n').contains(diagnostic), qPrintable(log.texts.join(u'\n')));
}

void TestDeviceCatalog::negativeOrInvertedRangeRefusesTheRow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("mentions");

    // A negative bound reads as an address near 0xFFFFFFFF: loops up to it wrap.
    QTest::newRow("negative end of program memory") << "ENDFLASH = -1" << "ENDFLASH holds -1";
    QTest::newRow("negative start of EEPROM") << "STARTEE = -16" << "STARTEE holds -16";
    QTest::newRow("negative end of RAM") << "ENDGPR = -2" << "ENDGPR holds -2";
    // Inverted and empty ranges are refused as well; for these the diagnostic gives both bounds.
    QTest::newRow("program memory inverted")
        << "STARTFLASH = 36864" << "STARTFLASH 36864 with ENDFLASH 32768";
    QTest::newRow("program memory empty")
        << "STARTFLASH = 32768" << "STARTFLASH 32768 with ENDFLASH 32768";
    // With STARTFLASH left NULL (read as 0), ENDFLASH 0 makes program memory empty.
    QTest::newRow("no program memory") << "ENDFLASH = 0" << "STARTFLASH 0 with ENDFLASH 0";
    // 15728896 and 15728640 are 0xF00100 and 0xF00000, so the end lies below the start.
    QTest::newRow("EEPROM inverted")
        << "STARTEE = 15728896, ENDEE = 15728640" << "STARTEE 15728896 with ENDEE 15728640";
    // 2097160 and 2097152 are 0x200008 and 0x200000; the expected text ends after the second
    // column's name, so the value after it is not compared.
    QTest::newRow("user id inverted")
        << "STARTUSER = 2097160, ENDUSER = 2097152" << "STARTUSER 2097160 with ENDUSER";
    // 3145742 and 3145728 are 0x30000E and 0x300000.
    QTest::newRow("configuration inverted")
        << "STARTCONFIG = 3145742, ENDCONFIG = 3145728" << "STARTCONFIG 3145742 with ENDCONFIG";
    QTest::newRow("RAM inverted") << "STARTGPR = 16, ENDGPR = 8" << "STARTGPR 16 with ENDGPR 8";
}

// Refused like a malformed number: the row is not used, the diagnostic names the columns.
void TestDeviceCatalog::negativeOrInvertedRangeRefusesTheRow()
{
    QFETCH(QString, change);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    writeDatabase(dir.path(), {deviceRow(1, 9, Family16, QStringLiteral("RANGES")),
                               QStringLiteral("update DEVICES set %1").arg(change)});
    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;
    LogCapture log(QStringLiteral("tessary.device.debug=false"));

    const CatalogLookup result = catalog.lookup(profile, 9, 0);
    QCOMPARE(result.outcome, CatalogLookup::UnknownDevice);
    QVERIFY(profile.partName.isEmpty());
    QCOMPARE(profile.endFlash, 0u);
    const QString texts = log.texts.join(u'\n');
    // The diagnostic starts with the part name and "refused: ", then the range text.
    QVERIFY2(texts.contains(QLatin1String("RANGES refused: ") + mentions), qPrintable(texts));
}

void TestDeviceCatalog::malformedConfigNumbersDropTheirRow()
{
    QTemporaryDir dir;
    // Bad numbers in the configuration tables drop only their own row; the device, its good word,
    // field and setting are kept.
    writeDatabase(
        dir.path(),
        {deviceRow(1, 10, Family16, QStringLiteral("MINE")),
         QStringLiteral("insert into CONFIGWORDS values (11, 1, 'GOOD', '0x300000', 1, 255)"),
         QStringLiteral("insert into CONFIGWORDS values (12, 1, 'BADADDR', '0x0x300001', 2, 255)"),
         QStringLiteral("insert into CONFIGFIELDS values (101, 1, 11, 'F_GOOD', '')"),
         QStringLiteral("insert into CONFIGFIELDS values (102, 1, '11 ', 'F_BADWORD', '')"),
         QStringLiteral("insert into CONFIGSETTINGS values (1, 1, 101, 'S_GOOD', '', 3, 1)"),
         QStringLiteral("insert into CONFIGSETTINGS values (2, 1, 101, 'S_BADMASK', '', '0X3', 1)"),
         QStringLiteral("insert into CONFIGSETTINGS values (3, 1, 101, 'S_BADVALUE', '', 3, 'one')")});
    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;
    LogCapture log(QStringLiteral("tessary.device.debug=false"));
    QVERIFY(catalog.lookup(profile, 10, Family16));

    // Only GOOD survives: BADADDR's address has the prefix twice, and F_BADWORD's CONFIGWORDID '11
    // ' has a trailing space, which strict parsing refuses.
    QCOMPARE(profile.configWords.size(), 1);
    const ConfigWord &word = profile.configWords[0];
    QCOMPARE(word.name, QStringLiteral("GOOD"));
    QCOMPARE(word.fields.size(), 1);
    QCOMPARE(word.fields[0].name, QStringLiteral("F_GOOD"));
    QCOMPARE(word.fields[0].settings.size(), 1);
    QCOMPARE(word.fields[0].settings[0].name, QStringLiteral("S_GOOD"));
    const QString all = log.texts.join(u'\n');
    // Each dropped row is logged with its name, the column and the column's text in quotes.
    for (const char *expected : {"BADADDR dropped: ADDRESS holds '0x0x300001'",
                                 "F_BADWORD dropped: CONFIGWORDID holds '11 '",
                                 "S_BADMASK dropped: BITMASK holds '0X3'",
                                 "S_BADVALUE dropped: BITVALUE holds 'one'"})
        QVERIFY2(all.contains(QLatin1String(expected)), qPrintable(all));
}

void TestDeviceCatalog::fieldsAndSettingsAttachToTheirOwners()
{
    QTemporaryDir dir;
    // Rows come out of order and across two devices, to check that words are sorted by address,
    // fields join the word whose row id they name, and settings join their field.
    writeDatabase(
        dir.path(),
        {deviceRow(1, 10, Family16, QStringLiteral("MINE")),
         deviceRow(2, 11, Family16, QStringLiteral("OTHER")),
         // Words out of address order; the other device has a word of its own.
         QStringLiteral("insert into CONFIGWORDS values (11, 1, 'HIGH', '0x300001', 1, 255)"),
         QStringLiteral("insert into CONFIGWORDS values (12, 1, 'LOW', '0x300000', 2, 255)"),
         QStringLiteral("insert into CONFIGWORDS values (21, 2, 'THEIRS', '0x300000', 3, 255)"),
         QStringLiteral("insert into CONFIGFIELDS values (101, 1, 11, 'F_HIGH', 'h')"),
         QStringLiteral("insert into CONFIGFIELDS values (102, 1, 12, 'F_LOW', 'l')"),
         QStringLiteral("insert into CONFIGFIELDS values (103, 1, 21, 'F_FOREIGN', 'x')"),
         QStringLiteral("insert into CONFIGFIELDS values (104, 1, 99, 'F_NOWHERE', 'x')"),
         QStringLiteral("insert into CONFIGSETTINGS values (1, 1, 101, 'S_HIGH_A', '', 1, 0)"),
         QStringLiteral("insert into CONFIGSETTINGS values (2, 1, 102, 'S_LOW', '', 2, 2)"),
         QStringLiteral("insert into CONFIGSETTINGS values (3, 1, 101, 'S_HIGH_B', '', 1, 1)"),
         QStringLiteral("insert into CONFIGSETTINGS values (4, 1, 103, 'S_FOREIGN', '', 0, 0)"),
         QStringLiteral("insert into CONFIGSETTINGS values (5, 1, 999, 'S_NOWHERE', '', 0, 0)"),
         QStringLiteral("insert into CONFIGSETTINGS values (6, 1, 102, 'S_LOW_B', '', 2, 0)")});
    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;
    QVERIFY(catalog.lookup(profile, 10, Family16));

    // F_FOREIGN names the other device's word and F_NOWHERE a word that does not exist; neither is
    // attached here, and neither are the settings that hang on them.
    QCOMPARE(profile.configWords.size(), 2);
    // LOW (0x300000) comes first although its row came second: words are ordered by address.
    const ConfigWord &low = profile.configWords[0];
    const ConfigWord &high = profile.configWords[1];
    QCOMPARE(low.name, QStringLiteral("LOW"));
    // rowId keeps the word's database row id.
    QCOMPARE(low.rowId, 12u);
    QCOMPARE(high.name, QStringLiteral("HIGH"));

    QCOMPARE(low.fields.size(), 1);
    QCOMPARE(low.fields[0].name, QStringLiteral("F_LOW"));
    QCOMPARE(low.fields[0].settings.size(), 2);
    QCOMPARE(low.fields[0].settings[0].name, QStringLiteral("S_LOW"));
    // Within a field, settings keep row order: S_LOW (row 2) before S_LOW_B (row 6).
    QCOMPARE(low.fields[0].settings[1].name, QStringLiteral("S_LOW_B"));

    QCOMPARE(high.fields.size(), 1);
    QCOMPARE(high.fields[0].name, QStringLiteral("F_HIGH"));
    QCOMPARE(high.fields[0].description, QStringLiteral("h"));
    QCOMPARE(high.fields[0].settings.size(), 2);
    QCOMPARE(high.fields[0].settings[0].name, QStringLiteral("S_HIGH_A"));
    QCOMPARE(high.fields[0].settings[1].name, QStringLiteral("S_HIGH_B"));
    QCOMPARE(high.fields[0].settings[1].bitValue, 1u);
}

void TestDeviceCatalog::damagedDatabases_data()
{
    // The statements replace the schema entirely; when there are none, fileBytes are written as
    // the file, and an empty fileBytes gives an empty file.
    QTest::addColumn<QStringList>("statements"); // without the schema
    QTest::addColumn<QByteArray>("fileBytes"); // written instead when not empty
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("configWords");

    const QString words = Schema[1];
    const QString fields = Schema[2];
    const QString row = deviceRow(1, 5, Family16, QStringLiteral("P"));
    const QString word = QStringLiteral("insert into CONFIGWORDS values (1, 1, 'W', 0, 0, 255)");

    // Without DEVICES, or with DEVICES lacking columns, no device can be found.
    QTest::newRow("no DEVICES table") << QStringList{words} << QByteArray() << false << 0;
    QTest::newRow("DEVICES without a column")
        << QStringList{QStringLiteral("create table DEVICES (DEVICEROWID, DEVICEID, PARTNAME)"),
                       QStringLiteral("insert into DEVICES values (1, 5, 'P')")}
        << QByteArray() << false << 0;
    // Missing configuration tables do not stop the lookup. The device is found with whatever words
    // could be read, and without CONFIGSETTINGS its word is still read.
    QTest::newRow("no CONFIGWORDS table") << QStringList{Schema[0], row} << QByteArray() << true
                                          << 0;
    QTest::newRow("no CONFIGSETTINGS table")
        << QStringList{Schema[0], words, fields, row, word} << QByteArray() << true << 1;
    // Text that is not a number in a block size, a negative word size or five bytes per word each
    // refuse the row.
    QTest::newRow("write block size 0")
        << QStringList{Schema[0], row,
                       QStringLiteral("update DEVICES set WRITEFLASHBLOCKSIZE = 'none'")}
        << QByteArray() << false << 0;
    QTest::newRow("bytes per word negative")
        << QStringList{Schema[0], row, QStringLiteral("update DEVICES set BYTESPERWORDFLASH = -2")}
        << QByteArray() << false << 0;
    QTest::newRow("bytes per word past 32 bits")
        << QStringList{Schema[0], row, QStringLiteral("update DEVICES set BYTESPERWORDFLASH = 5")}
        << QByteArray() << false << 0;
    // Bytes that start like a SQLite header and hold garbage after it, 32 × 64 = 2048 bytes in
    // all.
    QTest::newRow("not a database") << QStringList()
                                    << QByteArray("SQLite format 3\0garbage garbage", 32)
                                           .repeated(64)
                                    << false << 0;
    QTest::newRow("empty file") << QStringList() << QByteArray() << false << 0;
}

void TestDeviceCatalog::damagedDatabases()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, fileBytes);
    QFETCH(bool, found);
    QFETCH(int, configWords);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("devices.db"));
    // A non-empty statement list takes the SQL path; otherwise the bytes go straight into the
    // file.
    if (!statements.isEmpty()) {
        writeDatabase(dir.path(), statements, false);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    }
    // The file's contents before the lookup, compared with its contents afterwards.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    DeviceCatalog catalog;
    catalog.setSearchFolders({dir.path()});
    DeviceProfile profile;
    // Family24 set beforehand, so a failed lookup can be seen to keep it.
    profile.family = Family24;
    const CatalogLookup result = catalog.lookup(profile, 5, Family16);
    QCOMPARE(result.found(), found);
    QCOMPARE(profile.configWords.size(), configWords);
    if (found) {
        QVERIFY(result.title.isEmpty());
        QCOMPARE(profile.partName, QStringLiteral("P"));
    } else {
        QCOMPARE(result.title, QStringLiteral("Unrecognized Device"));
        QCOMPARE(profile.family, int(Family24));
        // 64 and 2 are a fresh profile's values; a failed lookup must leave them as they are.
        QCOMPARE(profile.writeBlockSize, 64u);
        QCOMPARE(profile.bytesPerWordFlash, 2u);
        QVERIFY(profile.partName.isEmpty());
    }
    // The lookup opens read-only: the file is exactly as it was.
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TestDeviceCatalog::noDatabaseAnywhere()
{
    QTemporaryDir first;
    QTemporaryDir second;
    DeviceCatalog catalog;
    // Two empty folders: the lookup reports NoDatabase with an error title and creates no file
    // while searching.
    catalog.setSearchFolders({first.path(), second.path()});
    DeviceProfile profile;
    profile.family = Family16;
    const CatalogLookup result = catalog.lookup(profile, 0x613, Family16);
    QVERIFY(!result);

    QCOMPARE(result.outcome, CatalogLookup::NoDatabase);
    QCOMPARE(result.title, QStringLiteral("Error"));
    QCOMPARE(result.text,
             QStringLiteral("Could not find a device database file.\n"
                            "Please copy DEVICES.DB to one of these two locations:\n\n"
                            "    The folder where the application starts, OR\n"
                            "    The folder containing the application executable file.\n"));
    // deviceId is set even though no database was found.
    QCOMPARE(profile.deviceId, 0x613u);
    QVERIFY(profile.partName.isEmpty());
    QVERIFY(profile.configWords.isEmpty());
    // Nothing was created in the searched folders.
    QVERIFY(!QFile::exists(first.filePath(QStringLiteral("devices.db"))));
    QVERIFY(!QFile::exists(second.filePath(QStringLiteral("devices.db"))));
}

void TestDeviceCatalog::searchOrder()
{
    DeviceCatalog defaults;
    const QStringList folders = defaults.searchFolders();
    // The default list starts with the working directory "." and then the program's folder.
    QCOMPARE(folders, DeviceCatalog::defaultSearchFolders(QCoreApplication::applicationDirPath()));
    QCOMPARE(folders.mid(0, 2),
             QStringList({QStringLiteral("."), QCoreApplication::applicationDirPath()}));

    QTemporaryDir working;
    QTemporaryDir program;
    // The same device id in both folders under different part names, so the part name shows which
    // database was read.
    writeDatabase(working.path(), {deviceRow(1, 5, Family16, QStringLiteral("WORKING"))});
    writeDatabase(program.path(), {deviceRow(1, 5, Family16, QStringLiteral("PROGRAM"))});
    // Made before setCurrent, so it saves the original directory.
    CurrentDirGuard guard;
    QVERIFY(QDir::setCurrent(working.path()));

    DeviceCatalog catalog;
    // "." is searched first and resolves to the working folder, so WORKING wins over PROGRAM.
    catalog.setSearchFolders({QStringLiteral("."), program.path()});
    DeviceProfile profile;
    QVERIFY(catalog.lookup(profile, 5, Family16));
    QCOMPARE(profile.partName, QStringLiteral("WORKING"));
}

void TestDeviceCatalog::programFolderFoundFromAnotherWorkingDirectory()
{
    // devices.db only beside the programs (the build's bin folder), started elsewhere.
    QTemporaryDir elsewhere;
    CurrentDirGuard guard;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    DeviceCatalog catalog;
    // The relative "." finds nothing in the empty working folder, so the search goes on to the bin
    // folder.
    catalog.setSearchFolders({QStringLiteral("."), QStringLiteral(TESSARY_BIN_DIR)});
    DeviceProfile profile;
    QVERIFY(catalog.lookup(profile, 0x613, Family16));
    QCOMPARE(profile.partName, QStringLiteral("TSY-MB64"));
    // locateDatabase reports the file that was used, here the one in the bin folder.
    QCOMPARE(QFileInfo(catalog.locateDatabase()).absolutePath(),
             QDir(QStringLiteral(TESSARY_BIN_DIR)).absolutePath());
}

void TestDeviceCatalog::defaultFoldersEndInTheDataFolders()
{
    // The guards set both variables for this test only and restore them afterwards.
    const EnvironmentGuard home("XDG_DATA_HOME", QStringLiteral("/home/pat/.local/share"));
    // /usr/share also ends the installation's own place: it is searched once.
    const EnvironmentGuard system("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share/"));
    // With a program folder of /usr/bin, the share folder of its prefix, /usr/share/tessary, comes
    // straight after it, followed by the person's data folder and the system's folders in their
    // given order; /usr/share/tessary appears once, and the trailing slash of /usr/share/ does not
    // carry into the path.
    QCOMPARE(DeviceCatalog::defaultSearchFolders(QStringLiteral("/usr/bin")),
             QStringList({QStringLiteral("."), QStringLiteral("/usr/bin"),
                          QStringLiteral("/usr/share/tessary"),
                          QStringLiteral("/home/pat/.local/share/tessary"),
                          QStringLiteral("/usr/local/share/tessary")}));
    // Without an application object there is no program folder; the data folders remain.
    QCOMPARE(DeviceCatalog::defaultSearchFolders(QString()),
             QStringList({QStringLiteral("."), QStringLiteral("/home/pat/.local/share/tessary"),
                          QStringLiteral("/usr/local/share/tessary"),
                          QStringLiteral("/usr/share/tessary")}));
}

void TestDeviceCatalog::installedDatabaseFound_data()
{
    // Places that hold a devices.db, in a made-up file system under one temporary folder:
    // "work" is the working directory, "bin" the program's folder in the prefix "opt", and
    // the system's data folders are those of two other prefixes, "local" before "usr".
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QString>("found");

    QTest::newRow("beside the program's own installation")
        << QStringList{"opt/share/tessary"} << "opt/share/tessary";
    QTest::newRow("program in one prefix, data in the system's")
        << QStringList{"usr/share/tessary"} << "usr/share/tessary";
    QTest::newRow("the person's data folder") << QStringList{"home/tessary"} << "home/tessary";
    // The order of XDG_DATA_DIRS decides between the two system prefixes.
    QTest::newRow("/usr/local before /usr")
        << QStringList{"usr/share/tessary", "local/share/tessary"} << "local/share/tessary";
    QTest::newRow("the program's installation before the system's")
        << QStringList{"usr/share/tessary", "opt/share/tessary"} << "opt/share/tessary";
    // The program's own folder comes before the installed data folder of its prefix.
    QTest::newRow("a copy beside the program before the installed one")
        << QStringList{"opt/share/tessary", "opt/bin"} << "opt/bin";
    QTest::newRow("the working folder first")
        << QStringList{"usr/share/tessary", "opt/share/tessary", "opt/bin", "work"} << "work";
    // With no database anywhere, the lookup reports NoDatabase.
    QTest::newRow("nowhere") << QStringList{} << QString();
}

void TestDeviceCatalog::installedDatabaseFound()
{
    QFETCH(QStringList, places);
    QFETCH(QString, found);

    // Each place gets a database whose part name is the place itself, so the part name tells which
    // one was read.
    QTemporaryDir root;
    const QDir rootDir(root.path());
    // work always exists because it becomes the working directory, even when it holds no database.
    QVERIFY(rootDir.mkpath(QStringLiteral("work")));
    for (const QString &place : places) {
        QVERIFY(rootDir.mkpath(place));
        writeDatabase(rootDir.filePath(place), {deviceRow(1, 5, Family16, place)});
    }
    // The person's data folder is root/home, and the system's data folders are local/share before
    // usr/share.
    const EnvironmentGuard home("XDG_DATA_HOME", rootDir.filePath(QStringLiteral("home")));
    const EnvironmentGuard system("XDG_DATA_DIRS",
                                  rootDir.filePath(QStringLiteral("local/share")) + u':'
                                      + rootDir.filePath(QStringLiteral("usr/share")));
    CurrentDirGuard guard;
    QVERIFY(QDir::setCurrent(rootDir.filePath(QStringLiteral("work"))));

    DeviceCatalog catalog;
    // Default folders for a program in opt/bin, which makes opt its installation prefix.
    catalog.setSearchFolders(
        DeviceCatalog::defaultSearchFolders(rootDir.filePath(QStringLiteral("opt/bin"))));
    DeviceProfile profile;
    const CatalogLookup result = catalog.lookup(profile, 5, Family16);
    // An empty found means no place holds a database.
    if (found.isEmpty()) {
        QCOMPARE(result.outcome, CatalogLookup::NoDatabase);
        return;
    }
    QVERIFY(result);
    QCOMPARE(profile.partName, found);
}

void TestDeviceCatalog::busyConnectionNameIsLeftAlone()
{
    QTemporaryDir dir;
    writeDatabase(dir.path(), {deviceRow(1, 5, Family16, QStringLiteral("P"))});
    {
        // A connection named "devices" is opened first; after the lookup it must still be open and
        // answer queries, and the lookup must still succeed.
        QSqlDatabase mine = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                      QStringLiteral("devices"));
        // In memory and empty: had the lookup read through this connection, there would be no
        // DEVICES table and it would fail.
        mine.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(mine.open());

        DeviceCatalog catalog;
        catalog.setSearchFolders({dir.path()});
        DeviceProfile profile;
        QVERIFY(catalog.lookup(profile, 5, Family16));
        QCOMPARE(profile.partName, QStringLiteral("P"));
        QVERIFY(mine.isOpen());
        QVERIFY(QSqlQuery(mine).exec(QStringLiteral("select 1")));
    }
    // Outside the block, so mine has already been released when removeDatabase runs.
    QSqlDatabase::removeDatabase(QStringLiteral("devices"));
}

// Defines main with a QCoreApplication and runs this suite.
QTEST_GUILESS_MAIN(TestDeviceCatalog)

#include "tst_devicecatalog.moc"
