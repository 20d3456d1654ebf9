/*
 * Builds the table of settings controls once and models, in plain value arrays, how the pages
 * change. initialPages gives the opening state, and afterEdit and afterApply hand an array and its
 * dwell lock value to FileCampaign::Settings::Pages, then take its values back.
 * afterEditingFinished decides whether a preset is left before going through afterEdit. readPages
 * fills the same kind of array from a live window by object name, and differences compares two
 * arrays in table order; every lookup goes through pageControls.
 */
#include "pagebook.h"

#include "settingsrules.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QWidget>

namespace PersonCampaign {

namespace {

// Entry of the dwell lock list; its value in the array is passed to every Pages built here
// alongside the values.
constexpr int DwellLockEntry = 52;

int entryOf(int config, int row)
{
    // Configurations are laid out 16 entries apart from 1: config 2 row 3 is 16*1+3 = 19 and
    // config 3 row 16 is 48, so entries 1-48 are configuration rows and anything above is a system
    // setting.
    return 16 * (config - 1) + row;
}

QList<PageControl> makeControls()
{
    using K = PageControl::Kind;
    struct Row
    {
        const char *name;
        K kind;
        int minimum, maximum, step;
    };
    // One firing configuration, rows 1-16, in entry units.
    const Row config[16] = {
        {"fModeComboBox", K::List, 0, 7, 1},
        {"capOnOffComboBox", K::List, 0, 1, 1},
        {"eyesOnSpinBox", K::Tenths, 80, 200, 1},
        {"eyesOffSpinBox", K::Tenths, 80, 200, 1},
        {"defaultRofSpinBox", K::Integer, 7, 12, 1},
        {"dwellSpinBox", K::Tenths, 50, 250, 1},
        {"pullDebSpinBox", K::Integer, 1, 40, 1},
        {"relDebSpinBox", K::Integer, 1, 40, 1},
        {"ambSpinBox", K::Integer, 0, 10, 1},
        {"bipSpinBox", K::Integer, 1, 40, 1},
        {"absWaitSpinBox", K::Integer, 10, 200, 10},
        {"absDwellSpinBox", K::Integer, 0, 50, 1},
        {"rampSemiSpinBox", K::Integer, 3, 10, 1},
        {"burstShotsSpinBox", K::Integer, 2, 8, 1},
        {"rampSustSpinBox", K::Integer, 3, 12, 1},
        {"rampResetSpinBox", K::Tenths, 1, 10, 1},
    };
    // Config 1 keeps the bare object name, while configs 2 and 3 add _2 and _3; for example entry
    // 21 becomes defaultRofSpinBox_2.
    const char *suffixes[3] = {"", "_2", "_3"};
    QList<PageControl> out;
    for (int c = 1; c <= 3; ++c) {
        for (int row = 1; row <= 16; ++row) {
            const Row &r = config[row - 1];
            // Every spin box wraps at its ends but Config 3's anti-mechanical bounce.
            const bool wraps = r.kind != K::List && !(c == 3 && row == 9);
            out.append({entryOf(c, row), QLatin1String(r.name) + QLatin1String(suffixes[c - 1]),
                        r.kind, r.minimum, r.maximum, r.step, wraps, c - 1});
        }
    }
    struct SystemRow
    {
        int entry;
        const char *name;
        K kind;
        int minimum, maximum, step;
    };
    const SystemRow system[] = {
        {49, "timerMinSpinBox", K::Integer, 0, 99, 1},
        {67, "timerSecSpinBox", K::Integer, 0, 59, 1},
        {50, "timerAlarmComboBox", K::List, 0, 1, 1},
        {51, "forceShotComboBox", K::List, 0, 3, 1},
        {52, "dwellLockComboBox", K::List, 0, 1, 1},
        {53, "brightnessSpinBox", K::Integer, 10, 100, 10},
        {54, "dimTimeSpinBox", K::Integer, 5, 60, 5},
        {55, "autoOffSpinBox", K::Integer, 5, 60, 5},
        {56, "customBootComboBox", K::List, 0, 1, 1},
        {57, "bootTimeSpinBox", K::Integer, 0, 5, 1},
        {58, "pressureTextSizeComboBox", K::List, 0, 1, 1},
        {59, "systSoundsComboBox", K::List, 0, 1, 1},
        {60, "jstkSoundsComboBox", K::List, 0, 1, 1},
        {61, "lubeAlarmComboBox", K::List, 0, 1, 1},
        {63, "trainModeComboBox", K::List, 0, 1, 1},
        {66, "tlockComboBox", K::List, 0, 1, 1},
        {153, "rofLimitComboBox", K::List, 0, 1, 1},
    };
    // System rows sit on page 3 and every spin box among them wraps; with the 48 configuration
    // rows that makes 65 controls.
    for (const SystemRow &r : system)
        out.append({r.entry, QLatin1String(r.name), r.kind, r.minimum, r.maximum, r.step,
                    r.kind != K::List, 3});
    return out;
}

// Linear search over the table; the pointer stays valid because pageControls keeps its list for
// the program's lifetime. Gives null for an entry no control has.
const PageControl *controlOf(int entry)
{
    for (const PageControl &c : pageControls()) {
        if (c.entry == entry)
            return &c;
    }
    return nullptr;
}

// What a control makes of a value it is given: a spin box keeps it within its range, a list
// shows no selection (-1) for an index it lacks.
int shownValue(const PageControl &c, int value)
{
    if (c.kind == PageControl::List)
        return value >= c.minimum && value <= c.maximum ? value : -1;
    // For example, 255 given to defaultRofSpinBox (range 7-12) shows as 12, while on a 0-1 list it
    // shows as -1.
    return qBound(c.minimum, value, c.maximum);
}

} // namespace

const QList<PageControl> &pageControls()
{
    // Built on the first call and shared after that; C++ runs this initialisation only once, even
    // with concurrent callers.
    static const QList<PageControl> all = makeControls();
    return all;
}

Values initialPages()
{
    // Entries no control holds stay 0.
    Values v{};
    const int config[16] = {0, 1, 150, 150, 8, 150, 4, 6, 0, 4, 90, 8, 3, 3, 5, 10};
    for (int c = 1; c <= 3; ++c) {
        for (int row = 1; row <= 16; ++row)
            v[size_t(entryOf(c, row))] = config[row - 1];
        // Row 1 is the firing mode and is overwritten after the row loop, so configs 1-3 open with
        // modes 0, 1 and 2.
        v[size_t(entryOf(c, 1))] = c - 1; // Semi-Auto, Ramping, Burst
    }
    const std::pair<int, int> system[] = {
        {49, 7}, {67, 10}, {50, 1}, {51, 0}, {52, 1}, {53, 50}, {54, 10}, {55, 10}, {56, 0},
        {57, 3}, {58, 0},  {59, 1}, {60, 1}, {61, 1}, {63, 0}, {66, 0},  {153, 1},
    };
    for (const auto &[entry, value] : system)
        v[size_t(entry)] = value;
    return v;
}

Values afterEdit(const Values &pages, int entry, int value)
{
    // The lock is read from the incoming array, so an edit to entry 52 affects the lock that later
    // calls pass in, not the lock this call starts with.
    FileCampaign::Settings::Pages p(pages, pages[DwellLockEntry]);
    p.set(entry, value);
    return p.values();
}

Values afterEditingFinished(const Values &pages, int entry)
{
    // System entries have no preset to leave.
    if (entry > 48)
        return pages;
    const int config = (entry - 1) / 16 + 1;
    const int row = (entry - 1) % 16 + 1;
    const int mode = pages[size_t(entryOf(config, 1))];
    const int value = pages[size_t(entry)];
    // Only modes 4-7 are presets; under any other mode the edited value simply stands.
    if (mode < 4 || mode > 7)
        return pages;
    // The base mode a preset falls back to: Burst for PSP Burst, Ramping for PSP Ramp and
    // Millennium, Semi-Auto for NPPL; -1 where the notification leaves the mode alone.
    int base = -1;
    switch (row) {
    case 3: {
        // Each preset expects a fixed value in its row. For example, mode 6 with 120 in row 3
        // differs from its 100, so base becomes 1 and row 1 is set to 1 through afterEdit, which
        // runs that edit's rule.
        const int presetEyes = mode == 6 ? 100 : mode == 7 ? 150 : 120;
        if (value != presetEyes)
            base = mode == 4 ? 2 : mode == 7 ? 0 : 1;
        break;
    }
    case 13:
        if (value != 3 && mode != 7)
            base = mode == 4 ? 2 : 1;
        break;
    case 14:
        if (value != 3 && mode == 4)
            base = 2;
        break;
    case 15:
        if (value != 5 && mode == 6)
            base = 1;
        break;
    case 16:
        // Config 3 leaves the preset on row 16 whatever the value, other configs only when it is
        // not 10; mode 7 never leaves a preset here.
        if ((config == 3 || value != 10) && mode != 7)
            base = mode == 4 ? 2 : 1;
        break;
    default:
        break;
    }
    if (base < 0)
        return pages;
    return afterEdit(pages, entryOf(config, 1), base);
}

Values afterApply(const Values &pages, const Values &record)
{
    // Entries outside applyOrder keep the record's raw value.
    Values shown = record;
    for (int entry : FileCampaign::Settings::applyOrder())
        shown[size_t(entry)] = shownValue(*controlOf(entry), record[size_t(entry)]);
    FileCampaign::Settings::Pages p(pages, pages[DwellLockEntry]);
    p.apply(shown);
    return p.values();
}

QStringList differences(const Values &actual, const Values &wanted)
{
    QStringList out;
    for (const PageControl &c : pageControls()) {
        const size_t e = size_t(c.entry);
        // Only control entries are compared, in table order, so the texts list Config 1 first and
        // System last.
        if (actual[e] != wanted[e])
            out << QStringLiteral("%1 %2 (not %3)").arg(c.objectName).arg(actual[e]).arg(wanted[e]);
    }
    return out;
}

bool readPages(const QWidget &window, Values *pages, QString *missing)
{
    Values v{};
    QStringList lacking;
    for (const PageControl &c : pageControls()) {
        QWidget *w = window.findChild<QWidget *>(c.objectName);
        // The widget's class picks the conversion. A combo gives its index (-1 with nothing
        // selected), a double spin box is scaled to tenths with rounding so 15.0 gives 150 rather
        // than a truncated 149, and a spin box gives its value as is.
        if (auto *list = qobject_cast<QComboBox *>(w))
            v[size_t(c.entry)] = list->currentIndex();
        else if (auto *tenths = qobject_cast<QDoubleSpinBox *>(w))
            v[size_t(c.entry)] = qRound(tenths->value() * 10.0);
        else if (auto *number = qobject_cast<QSpinBox *>(w))
            v[size_t(c.entry)] = number->value();
        else
            lacking << c.objectName;
    }
    *pages = v;
    // pages is written even when controls are lacking, with their entries left 0; missing may be
    // null.
    if (missing)
        *missing = lacking.join(QStringLiteral(", "));
    return lacking.isEmpty();
}

} // namespace PersonCampaign
