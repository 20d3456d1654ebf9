#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The marker's settings as the EEPROM holds them: one row per setting, one byte per setting.
// The pages of the window, capture and apply, the settings file's validation and markerctl all
// read this one table; nothing else lists the settings.
namespace MarkerSettingsTable {

// How an EEPROM entry maps to what a page shows.
enum class Encoding {
    List,   // the entry is the 0-based index of the list item
    Int,    // the entry is the number shown
    Tenths, // the entry is the number shown times ten (one decimal place)
};

// What a typed value outside the range becomes.
enum class Correction {
    Previous, // falls back to the value before
    Nearest,  // corrected to the nearest end of the range
};

enum class Page { Config1, Config2, Config3, System };

// The settings by their EEPROM entries, as the rules name them. A setting of the firing
// configurations is named by its entry in configuration 1; configuration c holds it
// EntriesPerConfig x (c - 1) entries further on.
namespace Entry {
enum : int {
    FiringMode = 1,
    RofCap = 2,
    EyesOnRof = 3,
    EyesOffRof = 4,
    EyeDefaultRof = 5,
    Dwell = 6,
    PullDebounce = 7,
    ReleaseDebounce = 8,
    AntiMechanicalBounce = 9,
    BallInPlace = 10,
    AntiBoltStickWait = 11,
    AntiBoltStickDwell = 12,
    RampSemiShots = 13,
    BurstShots = 14,
    RampSustain = 15,
    RampReset = 16,

    TimerMinutes = 49,
    TimerAlarm = 50,
    TriggerCommand = 51,
    DwellLock = 52,
    Brightness = 53,
    DimTime = 54,
    AutoOff = 55,
    CustomBootScreen = 56,
    BootScreenTime = 57,
    PressureTextSize = 58,
    SystemSounds = 59,
    JoystickSounds = 60,
    LubeAlarm = 61,
    TrainingMode = 63,
    TournamentLock = 66,
    TimerSeconds = 67,
    RofLimit = 153,
};
} // namespace Entry

constexpr int EntriesPerConfig = 16;

// The entry of a configuration's setting (named by its Entry) in configuration config (1-3).
constexpr int entryInConfig(int setting, int config)
{
    return setting + EntriesPerConfig * (config - 1);
}

struct Row
{
    int entry = 0;          // EEPROM offset of the setting
    Page page = Page::System;
    QString control {};     // object name of the control ("dwellSpinBox_2")
    QString label {};       // its label ("Dwell:"); empty for the second control of a row
    QString labelToolTip {}; // tooltip of the label
    QString toolTip {};     // tooltip of the control
    Encoding encoding = Encoding::Int;
    // Range and step in the entry's units: tenths for Encoding::Tenths (80..200 is 8.0-20.0),
    // item indices for lists (0..items.size()-1).
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    QString suffix {};      // " bps"; empty for lists
    QStringList items {};   // list items, for Encoding::List
    int initial = 0;        // in the entry's units
    bool wraps = true;      // the spin box wraps around at its ends
    Correction correction = Correction::Previous;
    // The control shares the line of the row before it (the game timer's seconds).
    bool sameLineAsPrevious = false;

    bool isList() const { return encoding == Encoding::List; }
    // Entry units of the shown value (1 or 10).
    int scale() const { return encoding == Encoding::Tenths ? 10 : 1; }
    // True when the entry is a value this row can show as it is.
    bool accepts(qint64 entry) const { return entry >= minimum && entry <= maximum; }
};

// Every setting bound to a control, in page order: Config 1, Config 2, Config 3 (16 rows each,
// entries 1-48), then the system page. 65 rows.
const QList<Row> &rows();

// The row of a control name, or nullptr.
const Row *rowForControl(const QString &control);
// The row of an EEPROM entry, or nullptr when the entry has no control.
const Row *rowForEntry(int entry);
// Index in rows() of a control name, or -1.
int indexOfControl(const QString &control);
// Index in rows() of the row of an EEPROM entry, or -1.
int indexOfEntry(int entry);

// Order in which applying a record sets the controls (indices into rows()): the three
// configurations entry by entry, then the system page in the order 49, 67, 50-61, 63, 66, 153.
// The order is behaviour: every set notifies as an edit would, and the rules chain.
const QList<int> &applyOrder();

// The page's name as its tab shows it ("Config 2").
QString pageName(Page page);
// The label of a row without its colon; the game timer's seconds share the minutes' label.
QString label(int row);

// The key of a setting inside a configuration (the control name without "_2"/"_3").
QString baseName(const Row &row);
// The Entry that names a row's setting: its entry in configuration 1, or for the system page
// its own.
int baseEntry(const Row &row);
// Configuration number 1-3 of a row, 0 for the system page.
int configOf(const Row &row);

// Entries with the marker firmware's version (major, minor, patch); no control shows them.
constexpr int FirmwareMajorEntry = 220;
constexpr int FirmwareMinorEntry = 221;
constexpr int FirmwarePatchEntry = 222;
// The settings area that a sync writes back: offsets 0 up to this one.
constexpr int SettingsAreaLastOffset = 511;

} // namespace MarkerSettingsTable
