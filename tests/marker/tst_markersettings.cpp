/*
 * Tests the marker settings table and the MarkerSettingsModel built on it: the shape and order of
 * the table's rows, how setValue corrects input, how whole EEPROM records are applied and
 * captured, the firing mode presets and when finishing an edit leaves one, the order of
 * valueChanged and edited signals, the dwell lock, and reset. The helpers turn "name=value" text
 * into edits or record entries, capture a model into a 1024-entry vector, and log signals in
 * order, so each data row states its case as plain text. Every model is built fresh, so its
 * starting values are the table's initial ones.
 */
#include "markersettingsmodel.h"
#include "settingstable.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace MarkerSettingsTable;

namespace {

// Length of the captured record vectors; every bound entry checked in tableShape is at most 153,
// so each one has a slot.
constexpr int EepromEntries = 1024;

// Config 1 controls carry the bare name and the others take a "_N" suffix:
// inConfig("dwellSpinBox", 3) gives "dwellSpinBox_3", and config 1 gives "dwellSpinBox".
QString inConfig(const QString &base, int config)
{
    return config == 1 ? base : base + QStringLiteral("_%1").arg(config);
}

// "name=value;name=value" pairs, values as written in C (hex allowed).
QList<std::pair<QString, qint64>> pairs(const QString &text)
{
    // Empty items are skipped, so a trailing ';' is allowed, and each item is trimmed as a whole.
    QList<std::pair<QString, qint64>> out;
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char('='));
        bool ok = false;
        // Base 0 lets "0xFFFFFFFF" parse as 4294967295, which fits in qint64, so record values
        // above the int range survive until the caller narrows them.
        const qint64 value = parts.value(1).toLongLong(&ok, 0);
        // A malformed pair stops the whole test run instead of failing one row. A missing value is
        // caught here because value(1) yields an empty string and the conversion fails.
        if (parts.size() != 2 || !ok)
            qFatal("bad test pair %s", qPrintable(item));
        out.append({parts.at(0), value});
    }
    return out;
}

// A person's edits, in order.
void edit(MarkerSettingsModel &model, const QString &edits)
{
    // A failed QVERIFY2 returns from this helper only; the test is marked failed, and edits
    // already applied stay applied.
    for (const auto &[control, value] : pairs(edits)) {
        QVERIFY2(indexOfControl(control) >= 0, qPrintable(control));
        // Values are narrowed to int, so edits only use values that fit one.
        model.setValue(control, int(value));
    }
}

// Starts from zeros. The round trip test shows that captureRecord writes only the bound entries,
// so unbound slots keep their zero.
std::vector<quint32> recordOf(const MarkerSettingsModel &model)
{
    std::vector<quint32> record(EepromEntries, 0);
    model.captureRecord(record);
    return record;
}

// Every valueChanged ("control=value") and edited() of a model, in the order they came.
class SignalLog
{
public:
    // The connections have no context object, so they last as long as the model; each test
    // declares the log after its model and uses it only while both exist.
    explicit SignalLog(MarkerSettingsModel &model)
    {
        QObject::connect(&model, &MarkerSettingsModel::valueChanged, [this, &model](int row) {
            // The control name comes from the shared table by row index, and the value is the
            // model's value at the moment of the signal, e.g. "eyesOnSpinBox=130".
            lines << QStringLiteral("%1=%2").arg(rows().at(row).control).arg(model.value(row));
        });
        QObject::connect(&model, &MarkerSettingsModel::edited,
                         [this] { lines << QStringLiteral("edited"); });
    }
    // Compared whole against the expected list, so both missing and extra signals fail.
    QStringList lines;
};

} // namespace

// Each name_data slot fills a table, and QTest runs the slot of the same name once for each of its
// rows, reading the columns with QFETCH or QTEST.
class MarkerSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void tableShape();
    void tableQuirks_data();
    void tableQuirks();
    void firingModeLists_data();
    void firingModeLists();

    void setValueActsAsTheControl_data();
    void setValueActsAsTheControl();
    void applyRecord_data();
    void applyRecord();
    void captureRecordRoundTrip();
    void recordShorterThanTheTable();

    void firingModePresets_data();
    void firingModePresets();
    void leavingPreset_data();
    void leavingPreset();
    void notificationOrder_data();
    void notificationOrder();
    void dwellLockListSetsTheLockBeforeTheEditStep();
    void resetRestoresInitialValuesQuietly();
};

// Checks the table's fixed layout: three configurations of 16 rows each, then 17 system rows, each
// with a unique control and entry, plus the order in which records are applied.
void MarkerSettingsTest::tableShape()
{
    const QList<Row> &table = rows();
    QCOMPARE(table.size(), 65);

    QSet<QString> controls;
    QSet<int> entries;
    for (int i = 0; i < table.size(); ++i) {
        const Row &row = table.at(i);
        controls.insert(row.control);
        entries.insert(row.entry);
        QVERIFY2(row.accepts(row.initial), qPrintable(row.control));
        // The lookups must return the very row object, so no two rows share a control or an entry.
        QCOMPARE(rowForControl(row.control), &row);
        QCOMPARE(rowForEntry(row.entry), &row);
        // List rows range over exactly their item indexes, so a stored value is either an index or
        // out of range.
        if (row.isList()) {
            QCOMPARE(row.minimum, 0);
            QCOMPARE(row.maximum, int(row.items.size()) - 1);
        } else {
            QVERIFY2(row.items.isEmpty(), qPrintable(row.control));
        }

        const int config = configOf(row);
        // For i = 21: config 21 / 16 + 1 = 2, entry 16 * 1 + 5 + 1 = 22, control base + "_2", with
        // the same base as row 5.
        if (i < 48) {
            // Page order: the configurations one after the other, each in entry order.
            QCOMPARE(config, i / 16 + 1);
            QCOMPARE(row.entry, 16 * (config - 1) + i % 16 + 1);
            QCOMPARE(inConfig(baseName(row), config), row.control);
            // Rows at the same position in each configuration share a base name, so the
            // configurations line up row by row.
            QCOMPARE(baseName(row), baseName(table.at(i % 16)));
        } else {
            QCOMPARE(config, 0);
            QCOMPARE(baseName(row), row.control);
            QVERIFY2(!row.control.contains(QLatin1Char('_')), qPrintable(row.control));
        }
    }
    QCOMPARE(controls.size(), 65);
    QCOMPARE(entries.size(), 65);

    // System entries are applied in this order, not in entry order: 67 comes second and 153 last,
    // after all 48 configuration entries.
    const QList<int> systemEntries{49, 67, 50, 51, 52, 53, 54, 55, 56, 57,
                                   58, 59, 60, 61, 63, 66, 153};
    QList<int> expectedOrder;
    for (int entry = 1; entry <= 48; ++entry)
        expectedOrder << entry;
    expectedOrder << systemEntries;
    QList<int> appliedEntries;
    for (int index : applyOrder())
        appliedEntries << table.at(index).entry;
    QCOMPARE(appliedEntries, expectedOrder);
    // Together with the 65 entries compared above, this shows that applyOrder names each row
    // exactly once.
    QCOMPARE(QSet<int>(applyOrder().begin(), applyOrder().end()).size(), 65);

    // Entries with no row, including the firmware entries, give null, and there is no fourth
    // configuration.
    for (int unbound : {0, 62, 64, 65, 68, 152, 154, FirmwareMajorEntry, FirmwarePatchEntry})
        QVERIFY2(!rowForEntry(unbound), qPrintable(QString::number(unbound)));
    QVERIFY(!rowForControl(QStringLiteral("dwellSpinBox_4")));
}

// Holds each control's label, tooltips, suffix, wrapping and correction exactly as the table
// stores them, including text that differs between configurations of the same setting.
void MarkerSettingsTest::tableQuirks_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("labelToolTip");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("wraps");
    QTest::addColumn<bool>("nearest");
    // timerSecSpinBox sits on the minutes row with an empty label, so sameLineAsPrevious is the
    // only way to place it.
    QTest::addColumn<bool>("sameLine");

    QTest::newRow("amb, Config 1 typo") << "ambSpinBox" << "Anit-Mechanical Bounce" << "" << ""
                                        << " lvl" << true << false << false;
    QTest::newRow("amb, Config 3 no wrap") << "ambSpinBox_3" << "Anti-Mechanical Bounce" << ""
                                           << "" << " lvl" << false << false << false;
    QTest::newRow("ramp semi, no tooltip") << "rampSemiSpinBox_2" << "Ramp Semi Shots:" << ""
                                           << "" << " shots" << true << true << false;
    QTest::newRow("ramp semi, Config 3 tooltip")
        << "rampSemiSpinBox_3" << "Ramp Semi Shots:" << ""
        << "# of semi-auto shots before ramp starts" << " shots" << true << true << false;
    QTest::newRow("default ROF, no colon") << "defaultRofSpinBox" << "Eye Default ROF" << ""
                                           << "" << " bps" << true << false << false;
    QTest::newRow("eyes off, nearest") << "eyesOffSpinBox_2" << "Eyes Off ROF:" << "" << ""
                                       << " bps" << true << true << false;
    QTest::newRow("ramp reset, previous") << "rampResetSpinBox_3" << "Ramp Reset Time:" << ""
                                          << "" << " seconds" << true << false << false;
    QTest::newRow("timer minutes") << "timerMinSpinBox" << "Game Timer:"
                                   << "Change game timer starting time"
                                   << "Change game timer minutes" << " minutes" << true << false
                                   << false;
    QTest::newRow("timer seconds, same line") << "timerSecSpinBox" << "" << ""
                                              << "Change game timer seconds" << " seconds" << true
                                              << false << true;
    QTest::newRow("dim time, nearest") << "dimTimeSpinBox" << "Screen Dim Time:"
                                       << "Change time screen takes to dim after joystick operation"
                                       << "Change time screen takes to dim after joystick operation"
                                       << " seconds" << true << true << false;
    QTest::newRow("brightness, suffix without blank")
        << "brightnessSpinBox" << "Screen Brightness" << "Change Brightness of markers OLED Screen"
        << "Change Brightness of markers OLED Screen" << "%" << true << false << false;
    QTest::newRow("dwell lock list") << "dwellLockComboBox" << "Dwell Lock"
                                     << "Lock dwell value through all 3 Configs"
                                     << "Lock dwell value through all 3 Configs" << "" << false
                                     << false << false;
}

void MarkerSettingsTest::tableQuirks()
{
    QFETCH(QString, control);
    const Row *row = rowForControl(control);
    QVERIFY(row);
    QTEST(row->label, "label");
    QTEST(row->labelToolTip, "labelToolTip");
    QTEST(row->toolTip, "toolTip");
    QTEST(row->suffix, "suffix");
    QTEST(row->wraps, "wraps");
    // Only Nearest is tested as true; false accepts any other correction.
    QTEST(row->correction == Correction::Nearest, "nearest");
    QTEST(row->sameLineAsPrevious, "sameLine");
}

// The firing mode lists have eight items each, but the text at indexes 4 and 6 and the initial
// mode differ per configuration.
void MarkerSettingsTest::firingModeLists_data()
{
    QTest::addColumn<int>("config");
    QTest::addColumn<QString>("pspBurst");
    QTest::addColumn<QString>("millennium");
    QTest::addColumn<int>("initial");

    QTest::newRow("Config 1") << 1 << "PSP Burst " << "Milennium" << 0;
    QTest::newRow("Config 2") << 2 << "PSP Burst" << "Millennium" << 1;
    QTest::newRow("Config 3") << 3 << "PSP Burst" << "Millennium 10" << 2;
}

void MarkerSettingsTest::firingModeLists()
{
    QFETCH(int, config);
    const Row *row = rowForControl(inConfig(QStringLiteral("fModeComboBox"), config));
    QVERIFY(row);
    QCOMPARE(row->items.size(), 8);
    QCOMPARE(row->items.at(0), QStringLiteral("Semi-Auto"));
    QTEST(row->items.at(4), "pspBurst");
    QTEST(row->items.at(6), "millennium");
    QCOMPARE(row->items.at(7), QStringLiteral("NPPL"));
    QTEST(row->initial, "initial");
}

// setValue behaves like the bound widget: it clamps into the range, keeps values between steps,
// turns a list index outside the items into -1 (no selection), and emits nothing when the stored
// value does not move.
void MarkerSettingsTest::setValueActsAsTheControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("changed");

    QTest::newRow("tenths above max") << "eyesOnSpinBox" << 201 << 200 << true;
    QTest::newRow("tenths below min") << "rampResetSpinBox_2" << 0 << 1 << true;
    QTest::newRow("int above max") << "timerSecSpinBox" << 60 << 59 << true;
    QTest::newRow("off-step value kept") << "absWaitSpinBox" << 95 << 95 << true;
    QTest::newRow("list index past items") << "fModeComboBox_3" << 8 << -1 << true;
    QTest::newRow("list index negative") << "tlockComboBox" << -2 << -1 << true;
    QTest::newRow("same value") << "eyesOffSpinBox" << 150 << 150 << false;
    QTest::newRow("same after clamping") << "bootTimeSpinBox" << 3 << 3 << false;
}

void MarkerSettingsTest::setValueActsAsTheControl()
{
    QFETCH(QString, control);
    QFETCH(int, input);
    QFETCH(int, stored);
    QFETCH(bool, changed);

    MarkerSettingsModel model;
    QSignalSpy values(&model, &MarkerSettingsModel::valueChanged);
    model.setValue(control, input);
    QCOMPARE(model.value(control), stored);
    QCOMPARE(values.size(), changed ? 1 : 0);
    // valueChanged carries the row's index in the table, not the control name.
    if (changed)
        QCOMPARE(values.at(0).at(0).toInt(), indexOfControl(control));
}

// Each record is the initial record with the listed entries overwritten, e.g. "1=1; 2=0" sets
// Config 1 to Ramping with the cap off, which turns it to Semi-Auto unless the cap was already off
// before the apply.
void MarkerSettingsTest::applyRecord_data()
{
    QTest::addColumn<QString>("editsBefore");
    QTest::addColumn<QString>("record");  // entry=value over a record of the initial values
    QTest::addColumn<QString>("expected"); // control=value; "dwellLock" is the model's lock

    QTest::newRow("cap off after Ramping: Semi-Auto") << "" << "1=1; 2=0"
                                                      << "fModeComboBox=0; capOnOffComboBox=0";
    QTest::newRow("cap already off: stays Ramping") << "capOnOffComboBox=0" << "1=1; 2=0"
                                                    << "fModeComboBox=1";
    QTest::newRow("PSP Ramp with cap off: Ramping") << "" << "17=5; 18=0"
                                                    << "fModeComboBox_2=1";
    QTest::newRow("preset keeps the record's values")
        << "" << "33=6; 35=190; 36=190; 45=7; 47=9; 48=5"
        << "fModeComboBox_3=6; eyesOnSpinBox_3=190; eyesOffSpinBox_3=190; "
           "rampSemiSpinBox_3=7; rampSustSpinBox_3=9; rampResetSpinBox_3=5";
    QTest::newRow("dwell lock on: Config 3's dwell everywhere")
        << "" << "6=60; 22=70; 38=80"
        << "dwellSpinBox=80; dwellSpinBox_2=80; dwellSpinBox_3=80";
    QTest::newRow("dwell lock off: each its own")
        << "dwellLockComboBox=0" << "6=60; 22=70; 38=80; 52=0"
        << "dwellSpinBox=60; dwellSpinBox_2=70; dwellSpinBox_3=80; dwellLock=0";
    // Entry 52, the lock, is applied after entries 1 to 48, so the lock is still on while the
    // dwells arrive, and Config 3's 80 reaches all three.
    QTest::newRow("lock turned off by the record: applied after the dwells")
        << "" << "6=60; 22=70; 38=80; 52=0"
        << "dwellSpinBox=80; dwellSpinBox_2=80; dwellSpinBox_3=80; dwellLock=0";
    // Erased list bytes of 0xFF, and 0xFFFFFFFF for entry 153, leave the list with no selection.
    QTest::newRow("erased lists: no selection")
        << "" << "1=0xFF; 2=0xFF; 50=0xFF; 153=0xFFFFFFFF"
        << "fModeComboBox=-1; capOnOffComboBox=-1; timerAlarmComboBox=-1; rofLimitComboBox=-1";
    QTest::newRow("erased dwell lock: no lock")
        << "" << "52=0xFF" << "dwellLockComboBox=-1; dwellLock=-1";
    QTest::newRow("tenths 255: range maximum")
        << "" << "35=255; 38=255; 48=255"
        << "eyesOnSpinBox_3=200; dwellSpinBox_3=250; rampResetSpinBox_3=10";
    // Tenths below the range rise to its minimum, e.g. 0 for eyes on becomes 80, and 49 for dwell
    // becomes 50.
    QTest::newRow("tenths below minimum: range minimum")
        << "" << "35=0; 38=49; 48=0"
        << "eyesOnSpinBox_3=80; dwellSpinBox_3=50; rampResetSpinBox_3=1";
    QTest::newRow("tenths read unsigned") << "" << "35=0xFFFFFFFF" << "eyesOnSpinBox_3=200";
    // Integer entries are read as signed: 0xFFFFFFFF is -1 and clamps up to pullDeb's 1,
    // 0x80000000 clamps to 0, and 0x7FFFFFFF clamps down to 100.
    QTest::newRow("integers read signed")
        << "" << "7=0xFFFFFFFF; 8=1000; 49=0x80000000; 53=0x7FFFFFFF"
        << "pullDebSpinBox=1; relDebSpinBox=40; timerMinSpinBox=0; brightnessSpinBox=100";
}

// The edits run before the apply, so they matter only where applyRecord looks at the model's
// earlier state, such as a cap that was already off.
void MarkerSettingsTest::applyRecord()
{
    QFETCH(QString, editsBefore);
    QFETCH(QString, record);
    QFETCH(QString, expected);

    MarkerSettingsModel model;
    edit(model, editsBefore);
    // A separate fresh model gives the initial record, so editsBefore does not leak into the base
    // record.
    std::vector<quint32> entries = recordOf(MarkerSettingsModel());
    for (const auto &[entry, value] : pairs(record))
        entries[entry.toInt()] = quint32(value);

    model.applyRecord(entries);
    for (const auto &[name, value] : pairs(expected)) {
        // "dwellLock" is not a control; it reads the model's lock state directly.
        const int actual =
            name == QLatin1String("dwellLock") ? model.dwellLock() : model.value(name);
        QVERIFY2(actual == value, qPrintable(QStringLiteral("%1 is %2, expected %3")
                                                 .arg(name).arg(actual).arg(value)));
    }
}

// Writes a value into every bound entry, applies the record, captures it into a vector pre-filled
// with another value, and checks each of the 1024 entries.
void MarkerSettingsTest::captureRecordRoundTrip()
{
    // A value for every bound entry, different from its initial one where the range allows,
    // with no preset chosen and the dwell lock off so that no rule rewrites what was applied.
    std::vector<quint32> record(EepromEntries, 0xA5);
    for (int i = 0; i < rows().size(); ++i) {
        const Row &row = rows().at(i);
        const int span = row.maximum - row.minimum + 1;
        // The value always stays inside minimum..maximum because the remainder is below span. For
        // example, minimum 1, maximum 10, initial 5 at index 7 gives 1 + (5 - 1 + 1 + 7) % 10 = 3.
        record[row.entry] = quint32(row.minimum + (row.initial - row.minimum + 1 + i) % span);
    }
    const std::pair<int, quint32> chosen[] = {
        {1, 3}, {2, 1}, {17, 0}, {18, 0}, {33, 2}, {34, 1}, // modes without presets
        {52, 0},                                              // dwell lock off
        {3, 123}, {16, 3}, {32, 6}, {48, 7},                  // 12.3 bps; 0.3, 0.6, 0.7 s
        {50, 0xFF},                                           // erased list
    };
    for (const auto &[entry, value] : chosen)
        record[entry] = value;

    MarkerSettingsModel model;
    // With the lock off before the apply, and entry 52 keeping it off, the three dwell entries
    // come back as written instead of being copied from Config 3.
    model.setDwellLock(0);
    model.applyRecord(record);
    // Tenths rows are shown as the stored value divided by ten: 123 shows as 12.3, and 7 as 0.7.
    QCOMPARE(model.shownValue(indexOfControl(QStringLiteral("eyesOnSpinBox"))), 12.3);
    QCOMPARE(model.shownValue(indexOfControl(QStringLiteral("rampResetSpinBox_3"))), 0.7);

    // Entries left untouched by the capture keep this filler, which is how the check sees that
    // unbound entries are not written.
    std::vector<quint32> captured(EepromEntries, 0x5A);
    model.captureRecord(captured);
    for (int entry = 0; entry < EepromEntries; ++entry) {
        // Entry 50 was applied as 0xFF and became no selection, which capture writes back as
        // 0xFFFFFFFF, not as the byte it was read from.
        const quint32 expected = !rowForEntry(entry) ? 0x5Au
                                 : entry == 50       ? 0xFFFFFFFFu // no selection
                                                     : record[entry];
        QVERIFY2(captured[entry] == expected,
                 qPrintable(QStringLiteral("entry %1: %2, expected %3")
                                .arg(entry).arg(captured[entry]).arg(expected)));
    }
}

// A 20-entry record covers entries 0 to 19: all of Config 1 and the first three of Config 2.
// Entries past it keep their initial values.
void MarkerSettingsTest::recordShorterThanTheTable()
{
    // A record that ends inside Config 2 sets only what it holds, and capture stays inside it.
    std::vector<quint32> record(20, 0);
    record[6] = 60;
    MarkerSettingsModel model;
    model.applyRecord(record);
    // Entry 38 lies outside the record, yet the dwell lock copies entry 6's 60 into it.
    QCOMPARE(model.value(QStringLiteral("dwellSpinBox_3")), 60); // copied by the lock
    QCOMPARE(model.value(QStringLiteral("rampResetSpinBox_2")), 10);
    QCOMPARE(model.value(QStringLiteral("timerMinSpinBox")), 7);

    std::vector<quint32> captured(20, 0x5A);
    model.captureRecord(captured);
    // Entry 19 is Config 2's eyes on; the record's 0 is clamped up to the range minimum of 80.
    QCOMPARE(captured[19], quint32(80)); // Config 2's eyes on, clamped up from 0
    QCOMPARE(captured[6], quint32(60));
    // Entry 0 has no row, so capture leaves its filler, and nothing is written past index 19.
    QCOMPARE(captured[0], quint32(0x5A));
}

// Presets overwrite only some fields. PSP Burst sets the cap on, eyes on 12.0, ramp semi 3, burst
// 3 and ramp reset 1.0. Eyes off drops to the preset's value only when it is higher: 190 becomes
// 120, while 110 stays.
void MarkerSettingsTest::firingModePresets_data()
{
    QTest::addColumn<int>("config");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("eyesOffBefore");
    // cap, eyes on, eyes off, ramp semi, burst shots, ramp sustain, ramp reset
    QTest::addColumn<QList<int>>("expected");

    // Before the choice: cap OFF, eyes on 19.0, ramp semi 7, burst 6, sustain 9, reset 0.5.
    QTest::newRow("Full-Auto sets nothing") << 1 << 3 << 190 << QList<int>{0, 190, 190, 7, 6, 9, 5};
    QTest::newRow("Burst sets nothing") << 2 << 2 << 190 << QList<int>{0, 190, 190, 7, 6, 9, 5};
    QTest::newRow("PSP Burst") << 1 << 4 << 190 << QList<int>{1, 120, 120, 3, 3, 9, 10};
    QTest::newRow("PSP Burst, eyes off below") << 3 << 4 << 110
                                               << QList<int>{1, 120, 110, 3, 3, 9, 10};
    QTest::newRow("PSP Ramp") << 2 << 5 << 190 << QList<int>{1, 120, 120, 3, 6, 4, 10};
    QTest::newRow("Millennium") << 3 << 6 << 190 << QList<int>{1, 100, 100, 3, 6, 5, 2};
    QTest::newRow("Millennium, eyes off at 10.0") << 1 << 6 << 100
                                                  << QList<int>{1, 100, 100, 3, 6, 5, 2};
    // NPPL brings eyes on and a higher eyes off down to 15.0, so 151 becomes 150, and leaves the
    // ramp fields as they were.
    QTest::newRow("NPPL, eyes off 15.1") << 1 << 7 << 151 << QList<int>{1, 150, 150, 7, 6, 9, 5};
    QTest::newRow("NPPL, eyes off 15.0") << 2 << 7 << 150 << QList<int>{1, 150, 150, 7, 6, 9, 5};
}

void MarkerSettingsTest::firingModePresets()
{
    QFETCH(int, config);
    QFETCH(int, mode);
    QFETCH(int, eyesOffBefore);
    QFETCH(QList<int>, expected);

    const QStringList fields{"capOnOffComboBox",  "eyesOnSpinBox",   "eyesOffSpinBox",
                             "rampSemiSpinBox",   "burstShotsSpinBox", "rampSustSpinBox",
                             "rampResetSpinBox"};
    const QList<int> before{0, 190, eyesOffBefore, 7, 6, 9, 5};
    MarkerSettingsModel model;
    for (int i = 0; i < fields.size(); ++i)
        model.setValue(inConfig(fields.at(i), config), before.at(i));
    // Taken after the setup, so any change the mode choice makes in another configuration would
    // show against it.
    const std::vector<quint32> otherConfigs = recordOf(model);

    model.setValue(inConfig(QStringLiteral("fModeComboBox"), config), mode);

    QCOMPARE(model.value(inConfig(QStringLiteral("fModeComboBox"), config)), mode);
    for (int i = 0; i < fields.size(); ++i)
        QVERIFY2(model.value(inConfig(fields.at(i), config)) == expected.at(i),
                 qPrintable(fields.at(i)));
    // The other configurations keep what they had.
    const std::vector<quint32> after = recordOf(model);
    for (int entry = 1; entry <= 48; ++entry) {
        // The configuration of an entry: entry 33 gives (33 - 1) / 16 + 1 = 3.
        if ((entry - 1) / 16 + 1 != config)
            QCOMPARE(after[entry], otherConfigs[entry]);
    }
}

// Finishing an edit on a box that no longer fits the preset drops the mode to a plain one: PSP
// Burst to Burst (2), PSP Ramp and Millennium to Ramping (1), NPPL to Semi-Auto (0). A value of -1
// means finishing alone decides, and which rows leave that way depends on the configuration.
void MarkerSettingsTest::leavingPreset_data()
{
    QTest::addColumn<int>("config");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value"); // -1: focus passes through without a change
    QTest::addColumn<int>("mode");

    QTest::newRow("eyes on, PSP Burst") << 1 << 4 << "eyesOnSpinBox" << 121 << 2;
    QTest::newRow("eyes on, PSP Burst kept") << 1 << 4 << "eyesOnSpinBox" << -1 << 4;
    QTest::newRow("eyes on, PSP Ramp") << 2 << 5 << "eyesOnSpinBox" << 100 << 1;
    QTest::newRow("eyes on 12.0, Millennium") << 3 << 6 << "eyesOnSpinBox" << 120 << 1;
    QTest::newRow("eyes on 10.0, Millennium kept") << 3 << 6 << "eyesOnSpinBox" << 100 << 6;
    QTest::newRow("eyes on, NPPL") << 1 << 7 << "eyesOnSpinBox" << 120 << 0;
    QTest::newRow("eyes on, NPPL kept") << 2 << 7 << "eyesOnSpinBox" << -1 << 7;
    QTest::newRow("ramp semi, PSP Burst") << 1 << 4 << "rampSemiSpinBox" << 4 << 2;
    QTest::newRow("ramp semi, PSP Ramp") << 2 << 5 << "rampSemiSpinBox" << 4 << 1;
    QTest::newRow("ramp semi, Millennium") << 3 << 6 << "rampSemiSpinBox" << 10 << 1;
    QTest::newRow("ramp semi, NPPL kept") << 1 << 7 << "rampSemiSpinBox" << 4 << 7;
    QTest::newRow("ramp semi 3, PSP Ramp kept") << 1 << 5 << "rampSemiSpinBox" << -1 << 5;
    QTest::newRow("burst shots, PSP Burst") << 2 << 4 << "burstShotsSpinBox" << 2 << 2;
    QTest::newRow("burst shots, PSP Ramp kept") << 2 << 5 << "burstShotsSpinBox" << 2 << 5;
    QTest::newRow("burst shots, Millennium kept") << 3 << 6 << "burstShotsSpinBox" << 8 << 6;
    QTest::newRow("ramp sustain, Millennium") << 1 << 6 << "rampSustSpinBox" << 6 << 1;
    QTest::newRow("ramp sustain 5, Millennium kept") << 1 << 6 << "rampSustSpinBox" << -1 << 6;
    QTest::newRow("ramp sustain, PSP Ramp kept") << 2 << 5 << "rampSustSpinBox" << 6 << 5;
    QTest::newRow("ramp sustain, PSP Burst kept") << 3 << 4 << "rampSustSpinBox" << 6 << 4;
    QTest::newRow("ramp reset, Config 1 PSP Burst") << 1 << 4 << "rampResetSpinBox" << 5 << 2;
    QTest::newRow("ramp reset 1.0, Config 1 PSP Ramp kept")
        << 1 << 5 << "rampResetSpinBox" << -1 << 5;
    QTest::newRow("ramp reset 0.2, Config 1 Millennium")
        << 1 << 6 << "rampResetSpinBox" << -1 << 1;
    QTest::newRow("ramp reset 0.2, Config 2 Millennium")
        << 2 << 6 << "rampResetSpinBox" << -1 << 1;
    QTest::newRow("ramp reset 1.0, Config 2 Millennium kept")
        << 2 << 6 << "rampResetSpinBox" << 10 << 6;
    QTest::newRow("ramp reset, Config 2 NPPL kept") << 2 << 7 << "rampResetSpinBox" << 5 << 7;
    QTest::newRow("ramp reset 1.0, Config 3 PSP Ramp") << 3 << 5 << "rampResetSpinBox" << -1 << 1;
    QTest::newRow("ramp reset 1.0, Config 3 PSP Burst") << 3 << 4 << "rampResetSpinBox" << -1 << 2;
    QTest::newRow("ramp reset 1.0, Config 3 Millennium")
        << 3 << 6 << "rampResetSpinBox" << 10 << 1;
    QTest::newRow("ramp reset, Config 3 NPPL kept") << 3 << 7 << "rampResetSpinBox" << -1 << 7;
}

void MarkerSettingsTest::leavingPreset()
{
    QFETCH(int, config);
    QFETCH(int, preset);
    QFETCH(QString, control);
    QFETCH(int, value);

    MarkerSettingsModel model;
    const QString mode = inConfig(QStringLiteral("fModeComboBox"), config);
    const QString box = inConfig(control, config);
    model.setValue(mode, preset);
    if (value >= 0) {
        model.setValue(box, value);
        QCOMPARE(model.value(box), value);
        // setValue never moves the mode; only finishEditing below can leave the preset.
        QCOMPARE(model.value(mode), preset); // a change alone never leaves the preset
    }
    model.finishEditing(indexOfControl(box));
    QTEST(model.value(mode), "mode");
}

// The log is attached after editsBefore, so only signals from the case's own step are recorded.
void MarkerSettingsTest::notificationOrder_data()
{
    QTest::addColumn<QString>("editsBefore");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value"); // -1: no change, only the end of the edit
    QTest::addColumn<bool>("finish");
    QTest::addColumn<QStringList>("expected");

    const QString edited = QStringLiteral("edited");
    QTest::newRow("eyes on change: no edit step")
        << "" << "eyesOnSpinBox" << 130 << false << QStringList{"eyesOnSpinBox=130"};
    QTest::newRow("eyes on finished unchanged: edit step")
        << "" << "eyesOnSpinBox_2" << -1 << true << QStringList{edited};
    QTest::newRow("ramp reset change: no edit step")
        << "" << "rampResetSpinBox_3" << 4 << false << QStringList{"rampResetSpinBox_3=4"};
    // Unlike eyes on, an eyes off change emits edited at once, so finishing it later adds nothing.
    QTest::newRow("eyes off change") << "" << "eyesOffSpinBox" << 130 << false
                                     << QStringList{"eyesOffSpinBox=130", edited};
    QTest::newRow("eyes off finished: nothing more")
        << "" << "eyesOffSpinBox" << -1 << true << QStringList{};
    QTest::newRow("unchanged value: nothing") << "" << "timerMinSpinBox" << 7 << false
                                              << QStringList{};
    QTest::newRow("system box") << "" << "timerSecSpinBox" << 30 << false
                                << QStringList{"timerSecSpinBox=30", edited};
    QTest::newRow("list cleared: edit step only") << "" << "capOnOffComboBox" << 9 << false
                                                  << QStringList{"capOnOffComboBox=-1", edited};
    QTest::newRow("cap off: edit step, then the mode")
        << "fModeComboBox_2=5" << "capOnOffComboBox_2" << 0 << false
        << QStringList{"capOnOffComboBox_2=0", edited, "fModeComboBox_2=1", edited};
    // Only rows whose value moves emit valueChanged: the cap, the two eye values with one edit
    // step after them, and ramp reset, which gets no edit step.
    QTest::newRow("preset: edit step, then its values in order")
        << "capOnOffComboBox_3=0" << "fModeComboBox_3" << 6 << false
        << QStringList{"fModeComboBox_3=6",    edited, "capOnOffComboBox_3=1", edited,
                       "eyesOnSpinBox_3=100", "eyesOffSpinBox_3=100", edited,
                       "rampResetSpinBox_3=2"};
    QTest::newRow("leaving a preset: edit step, then the mode")
        << "fModeComboBox=5" << "rampSemiSpinBox" << 4 << true
        << QStringList{"rampSemiSpinBox=4", edited, "fModeComboBox=1", edited};
    // With the lock on, all three dwell values change before any edited is sent, so every listener
    // sees the dwells already equal.
    QTest::newRow("dwell with the lock: copies first, edit steps after")
        << "" << "dwellSpinBox" << 200 << false
        << QStringList{"dwellSpinBox=200", "dwellSpinBox_2=200", "dwellSpinBox_3=200",
                       edited, edited, edited};
    QTest::newRow("dwell of Config 3 with the lock")
        << "" << "dwellSpinBox_3" << 60 << false
        << QStringList{"dwellSpinBox_3=60", "dwellSpinBox=60", "dwellSpinBox_2=60",
                       edited, edited, edited};
    QTest::newRow("dwell without the lock") << "dwellLockComboBox=0" << "dwellSpinBox_2" << 200
                                            << false
                                            << QStringList{"dwellSpinBox_2=200", edited};
}

void MarkerSettingsTest::notificationOrder()
{
    QFETCH(QString, editsBefore);
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(bool, finish);

    MarkerSettingsModel model;
    edit(model, editsBefore);
    SignalLog log(model);
    if (value >= 0)
        model.setValue(control, value);
    if (finish)
        model.finishEditing(indexOfControl(control));
    QTEST(log.lines, "expected");
}

// Listeners on edited read dwellLock(), so the model must store the new lock before emitting it:
// 0, then 1.
void MarkerSettingsTest::dwellLockListSetsTheLockBeforeTheEditStep()
{
    MarkerSettingsModel model;
    QList<int> lockAtEdit;
    connect(&model, &MarkerSettingsModel::edited, this,
            [&] { lockAtEdit << model.dwellLock(); });

    // The lock starts at 1, so setting 0 is a real change and emits edited.
    model.setValue(QStringLiteral("dwellLockComboBox"), 0);
    model.setValue(QStringLiteral("dwellLockComboBox"), 1);
    QCOMPARE(lockAtEdit, (QList<int>{0, 1}));
}

// reset goes back to the initial record and lock 1 without any edited signal, but still emits
// valueChanged for the rows that move, so bound widgets follow.
void MarkerSettingsTest::resetRestoresInitialValuesQuietly()
{
    MarkerSettingsModel model;
    const std::vector<quint32> initial = recordOf(model);
    // Choosing Millennium in Config 2 also rewrites that configuration's preset fields, so the
    // reset has several rows to move back.
    edit(model, QStringLiteral("fModeComboBox_2=6; dwellLockComboBox=0; dwellSpinBox=90; "
                               "forceShotComboBox=3"));
    QCOMPARE(model.dwellLock(), 0);

    QSignalSpy edits(&model, &MarkerSettingsModel::edited);
    QSignalSpy values(&model, &MarkerSettingsModel::valueChanged);
    model.reset();
    QCOMPARE(recordOf(model), initial);
    QCOMPARE(model.dwellLock(), 1);
    QCOMPARE(edits.size(), 0);
    QVERIFY(values.size() >= 6); // the moved rows, so that bound controls follow
}

QTEST_GUILESS_MAIN(MarkerSettingsTest)
#include "tst_markersettings.moc"
