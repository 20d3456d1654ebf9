/*
 * Builds the single static table of settings rows and the lookups over it. buildRows expands the
 * sixteen configLines once per configuration, shifting each entry by EntriesPerConfig and
 * suffixing control names with "_2" or "_3". configRow then applies the per-configuration
 * exceptions, and the system page's rows from systemSpin and systemList are appended after.
 * rows(), indexByControl() and applyOrder() are function-local statics built on first use; the
 * latter two call rows(), so the table exists before either is built. Lookup by entry walks the
 * list, while lookup by control name goes through the hash.
 */
#include "settingstable.h"

#include <QHash>

namespace MarkerSettingsTable {

namespace {

// Short aliases keep the columns of configLines narrow enough to read as a table.
constexpr auto List = Encoding::List;
constexpr auto Int = Encoding::Int;
constexpr auto Tenths = Encoding::Tenths;
constexpr auto Nearest = Correction::Nearest;
constexpr auto Previous = Correction::Previous;

// One line of a configuration page, shared by the three configurations; ranges in entry units.
struct ConfigLine
{
    // Other configurations' entries are derived with entryInConfig: Dwell 6 becomes 22 in
    // configuration 2 and 38 in configuration 3.
    int k; // its Entry, in configuration 1
    const char *control;
    const char *label;
    Encoding encoding;
    int minimum;
    int maximum;
    int step;
    const char *suffix;
    // In entry units like the range; configRow overrides it for the firing mode.
    int initial;
    Correction correction;
};

using namespace Entry;

// clang-format off
const ConfigLine configLines[] = {
    {FiringMode,           "fModeComboBox",     "Firing Mode:",               List,   0,  7,   1,  "",         0,   Previous},
    {RofCap,               "capOnOffComboBox",  "ROF Cap On/Off:",            List,   0,  1,   1,  "",         1,   Previous},
    {EyesOnRof,            "eyesOnSpinBox",     "Eyes On ROF:",               Tenths, 80, 200, 1,  " bps",     150, Nearest},
    {EyesOffRof,           "eyesOffSpinBox",    "Eyes Off ROF:",              Tenths, 80, 200, 1,  " bps",     150, Nearest},
    {EyeDefaultRof,        "defaultRofSpinBox", "Eye Default ROF",            Int,    7,  12,  1,  " bps",     8,   Previous},
    {Dwell,                "dwellSpinBox",      "Dwell:",                     Tenths, 50, 250, 1,  " ms",      150, Nearest},
    {PullDebounce,         "pullDebSpinBox",    "Trigger Pull De-Bounce:",    Int,    1,  40,  1,  " ms",      4,   Nearest},
    {ReleaseDebounce,      "relDebSpinBox",     "Trigger Release De-Bounce:", Int,    1,  40,  1,  " ms",      6,   Nearest},
    {AntiMechanicalBounce, "ambSpinBox",        "Anti-Mechanical Bounce",     Int,    0,  10,  1,  " lvl",     0,   Previous},
    {BallInPlace,          "bipSpinBox",        "Ball-In-Place Time:",        Int,    1,  40,  1,  " ms",      4,   Nearest},
    {AntiBoltStickWait,    "absWaitSpinBox",    "Anti-Bolt Stick Wait Time:", Int,    10, 200, 10, " sec",     90,  Nearest},
    {AntiBoltStickDwell,   "absDwellSpinBox",   "Anti-Bolt Stick Dwell:",     Int,    0,  50,  1,  " ms",      8,   Previous},
    {RampSemiShots,        "rampSemiSpinBox",   "Ramp Semi Shots:",           Int,    3,  10,  1,  " shots",   3,   Nearest},
    {BurstShots,           "burstShotsSpinBox", "Burst Shot Count",           Int,    2,  8,   1,  " shots",   3,   Previous},
    {RampSustain,          "rampSustSpinBox",   "Ramp Sustain:",              Int,    3,  12,  1,  " tps",     5,   Nearest},
    {RampReset,            "rampResetSpinBox",  "Ramp Reset Time:",           Tenths, 1,  10,  1,  " seconds", 10,  Previous},
};
// clang-format on

// The firing-mode lists differ between the configurations in two items, as the marker's
// owners have always seen them.
QStringList firingModes(int config)
{
    const QString pspBurst =
        config == 1 ? QStringLiteral("PSP Burst ") : QStringLiteral("PSP Burst");
    const QString millennium = config == 1   ? QStringLiteral("Milennium")
                               : config == 2 ? QStringLiteral("Millennium")
                                             : QStringLiteral("Millennium 10");
    // Eight items, indices 0 to 7, matching the firing mode's 0..7 range in configLines.
    return {QStringLiteral("Semi-Auto"), QStringLiteral("Ramping"), QStringLiteral("Burst"),
            QStringLiteral("Full-Auto"), pspBurst, QStringLiteral("PSP Ramp"), millennium,
            QStringLiteral("NPPL")};
}

// Two items, so the lists using it span 0..1: RofCap's range, and systemList's items.size() - 1.
const QStringList offOn{QStringLiteral("OFF"), QStringLiteral("ON")};

Row configRow(int config, const ConfigLine &line)
{
    const QString control = QLatin1String(line.control);
    const bool isList = line.encoding == List;
    // Fields not named keep Row's defaults (no items, no tooltips, not on the previous line).
    // Lists never wrap, spin boxes do. Example: configuration 2 Dwell gets entry 22, page Config2
    // and control "dwellSpinBox_2".
    Row row{
        .entry = entryInConfig(line.k, config),
        .page = Page(config - 1),
        .control = config == 1 ? control : control + QStringLiteral("_%1").arg(config),
        .label = QLatin1String(line.label),
        .encoding = line.encoding,
        .minimum = line.minimum,
        .maximum = line.maximum,
        .step = line.step,
        .suffix = QLatin1String(line.suffix),
        .initial = line.initial,
        .wraps = !isList,
        .correction = line.correction,
    };
    if (line.k == Entry::FiringMode) {
        row.items = firingModes(config);
        // Each configuration starts on a different mode, replacing the table's initial of 0.
        row.initial = config - 1; // Semi-Auto, Ramping, Burst
    } else if (line.k == Entry::RofCap) {
        row.items = offOn;
    } else if (line.k == Entry::AntiMechanicalBounce) {
        // Only the label differs in configuration 1; its entry and control name follow the common
        // pattern. Configuration 3's spin box alone does not wrap.
        if (config == 1)
            row.label = QStringLiteral("Anit-Mechanical Bounce");
        if (config == 3)
            row.wraps = false;
    } else if (line.k == Entry::RampSemiShots && config == 3) {
        row.toolTip = QStringLiteral("# of semi-auto shots before ramp starts");
    }
    return row;
}

// System spin boxes are always Int, wrap, and give the label and the control the same tooltip. The
// correction defaults to Previous, and only the dim time passes Nearest.
Row systemSpin(int entry, const char *control, const char *label, int minimum, int maximum,
               int step, const char *suffix, int initial, const char *toolTip,
               Correction correction = Previous)
{
    return Row{
        .entry = entry,
        .page = Page::System,
        .control = QLatin1String(control),
        .label = QLatin1String(label),
        .labelToolTip = QLatin1String(toolTip),
        .toolTip = QLatin1String(toolTip),
        .encoding = Int,
        .minimum = minimum,
        .maximum = maximum,
        .step = step,
        .suffix = QLatin1String(suffix),
        .initial = initial,
        .wraps = true,
        .correction = correction,
    };
}

// A list's range comes from its item count: offOn gives 0..1 and the trigger command's four items
// 0..3. Step and suffix keep their defaults, and the correction stays Previous.
Row systemList(int entry, const char *control, const char *label, const QStringList &items,
               int initial, const char *toolTip)
{
    return Row{
        .entry = entry,
        .page = Page::System,
        .control = QLatin1String(control),
        .label = QLatin1String(label),
        .labelToolTip = QLatin1String(toolTip),
        .toolTip = QLatin1String(toolTip),
        .encoding = List,
        .minimum = 0,
        .maximum = int(items.size()) - 1,
        .items = items,
        .initial = initial,
        .wraps = false,
    };
}

QList<Row> systemRows()
{
    // The order here is the page order, and the lines below rely on rows[0] and rows[1] being the
    // minutes and the seconds.
    QList<Row> rows{
        systemSpin(Entry::TimerMinutes, "timerMinSpinBox", "Game Timer:", 0, 99, 1, " minutes", 7,
                   "Change game timer minutes"),
        systemSpin(Entry::TimerSeconds, "timerSecSpinBox", "", 0, 59, 1, " seconds", 10,
                   "Change game timer seconds"),
        systemList(Entry::TimerAlarm, "timerAlarmComboBox", "Game Timer Alarm:", offOn, 1,
                   "Turn audible game timer alarm on or off"),
        systemList(Entry::TriggerCommand, "forceShotComboBox", "Trigger Command",
                   {"NONE", "Force Shot", "Toggle Eyes On/Off", "Both Functions"}, 0,
                   "Change function of when trigger is held for 1 second"),
        systemList(Entry::DwellLock, "dwellLockComboBox", "Dwell Lock", offOn, 1,
                   "Lock dwell value through all 3 Configs"),
        systemSpin(Entry::Brightness, "brightnessSpinBox", "Screen Brightness", 10, 100, 10, "%", 50,
                   "Change Brightness of markers OLED Screen"),
        systemSpin(Entry::DimTime, "dimTimeSpinBox", "Screen Dim Time:", 5, 60, 5, " seconds", 10,
                   "Change time screen takes to dim after joystick operation", Nearest),
        systemSpin(Entry::AutoOff, "autoOffSpinBox", "Auto Off Time:", 5, 60, 5, " minutes", 10,
                   "Change time marker must be idle before it turns off"),
        systemList(Entry::CustomBootScreen, "customBootComboBox", "Custom Boot Screen:", offOn, 0,
                   "Turn custom boot screen on or off"),
        systemSpin(Entry::BootScreenTime, "bootTimeSpinBox", "Boot Screen Display Time:", 0, 5, 1, " seconds", 3,
                   "Change time boot screen is displayed"),
        systemList(Entry::PressureTextSize, "pressureTextSizeComboBox", "Pressure Display Text Size:",
                   {"SMALL", "LARGE"}, 0, "Change size of text that displays pressure on screen"),
        systemList(Entry::SystemSounds, "systSoundsComboBox", "System Sounds:", offOn, 1,
                   "Turn general sounds on or off"),
        systemList(Entry::JoystickSounds, "jstkSoundsComboBox", "Joystick Sounds:", offOn, 1,
                   "Turn joystick sounds on or off"),
        systemList(Entry::LubeAlarm, "lubeAlarmComboBox", "Lube Gauge Alert:", offOn, 1,
                   "Turn audible alarm and screen alert for lube gauge on or off"),
        systemList(Entry::TrainingMode, "trainModeComboBox", "Training Mode:", offOn, 0,
                   "Turn trigger training mode on or off"),
        systemList(Entry::TournamentLock, "tlockComboBox", "Tournament Lock:", offOn, 0,
                   "Turn Tournament Lock on or off"),
        systemList(Entry::RofLimit, "rofLimitComboBox", "15bps Limit for Enhanced Modes:", offOn, 1,
                   "Turn 15bps limit of ramp, burst, and auto firing modes on or off"),
    };
    // The seconds share the minutes' line and label; the label explains the pair.
    rows[0].labelToolTip = QStringLiteral("Change game timer starting time");
    // The seconds keep an empty label; label() gives them the minutes' label through
    // sameLineAsPrevious.
    rows[1].labelToolTip.clear();
    rows[1].sameLineAsPrevious = true;
    return rows;
}

QList<Row> buildRows()
{
    // Three configurations of 16 rows, then 17 system rows: the 65 rows in the order rows()
    // promises.
    QList<Row> rows;
    for (int config = 1; config <= 3; ++config) {
        for (const ConfigLine &line : configLines)
            rows.append(configRow(config, line));
    }
    rows.append(systemRows());
    return rows;
}

const QHash<QString, int> &indexByControl()
{
    // Built once from rows(). Control names are distinct because configurations 2 and 3 get
    // suffixes; a repeated name would keep only its last index.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> byName;
        for (int i = 0; i < rows().size(); ++i)
            byName.insert(rows().at(i).control, i);
        return byName;
    }();
    return index;
}

} // namespace

const QList<Row> &rows()
{
    // Built on the first call and never changed afterwards, so references and Row pointers into it
    // stay valid from then on.
    static const QList<Row> table = buildRows();
    return table;
}

int indexOfControl(const QString &control)
{
    // Unknown names fall back to QHash's default argument, -1.
    return indexByControl().value(control, -1);
}

int indexOfEntry(int entry)
{
    const Row *row = rowForEntry(entry);
    // The pointer difference is the index, because rowForEntry returns a pointer into this same
    // list's storage.
    return row ? int(row - rows().constData()) : -1;
}

const Row *rowForControl(const QString &control)
{
    const int index = indexOfControl(control);
    return index < 0 ? nullptr : &rows().at(index);
}

const Row *rowForEntry(int entry)
{
    // A linear search over the 65 rows. Entries no control shows, such as 0 or the firmware
    // entries 220-222, give nullptr.
    for (const Row &row : rows()) {
        if (row.entry == entry)
            return &row;
    }
    return nullptr;
}

const QList<int> &applyOrder()
{
    static const QList<int> order = [] {
        // The system page in page order: the game timer's seconds (67) follow its minutes.
        const int systemEntries[] = {
            Entry::TimerMinutes,     Entry::TimerSeconds,   Entry::TimerAlarm,
            Entry::TriggerCommand,   Entry::DwellLock,      Entry::Brightness,
            Entry::DimTime,          Entry::AutoOff,        Entry::CustomBootScreen,
            Entry::BootScreenTime,   Entry::PressureTextSize, Entry::SystemSounds,
            Entry::JoystickSounds,   Entry::LubeAlarm,      Entry::TrainingMode,
            Entry::TournamentLock,   Entry::RofLimit,
        };
        QList<int> indices;
        // Entries 1 to 48 are consecutive and each has a configuration row, so no -1 enters here.
        for (int entry = 1; entry <= 3 * EntriesPerConfig; ++entry)
            indices.append(indexOfEntry(entry));
        // System rows follow systemEntries' order, not entry numbers, so 67 comes right after 49.
        for (int entry : systemEntries)
            indices.append(indexOfEntry(entry));
        return indices;
    }();
    return order;
}

QString baseName(const Row &row)
{
    const int config = configOf(row);
    // Relies on configRow's two-character suffix: "dwellSpinBox_3" becomes "dwellSpinBox", while
    // configuration 1 and system names stay as they are.
    return config > 1 ? row.control.chopped(2) : row.control;
}

int baseEntry(const Row &row)
{
    const int config = configOf(row);
    // Example: entry 38 in configuration 3 gives 38 - 16 × 2 = 6, Dwell. System rows keep their
    // own entry, so one key serves as the setting's name either way.
    return config > 1 ? row.entry - EntriesPerConfig * (config - 1) : row.entry;
}

int configOf(const Row &row)
{
    // Config1..Config3 are the enum's first three values, so adding 1 gives 1..3.
    return row.page == Page::System ? 0 : int(row.page) + 1;
}

QString pageName(Page page)
{
    switch (page) {
    case Page::Config1: return QStringLiteral("Config 1");
    case Page::Config2: return QStringLiteral("Config 2");
    case Page::Config3: return QStringLiteral("Config 3");
    case Page::System: return QStringLiteral("System");
    }
    // The switch covers every Page, so this is reached only for a value outside the enum.
    return {};
}

QString label(int row)
{
    const Row &r = rows().at(row);
    if (r.label.isEmpty())
        return r.sameLineAsPrevious && row > 0 ? label(row - 1) : r.control;
    QString text = r.label.trimmed();
    // "Dwell:" becomes "Dwell"; "Eye Default ROF" has no colon and stays as it is.
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}

} // namespace MarkerSettingsTable
