#include "settingsrules.h"

namespace FileCampaign::Settings {

namespace {

int entryOf(int config, int row)
{
    return 16 * (config - 1) + row;
}

QList<Control> makeControls()
{
    // One configuration's rows: range in entry units and the file's replacement.
    struct Row
    {
        int minimum, maximum, replacement;
    };
    const Row rows[16] = {
        {0, 7, 0},      // firing mode, a list of 8
        {0, 1, 0},      // ROF cap
        {80, 200, 150}, // eyes on ROF, tenths of 8.0-20.0 bps
        {80, 200, 150}, // eyes off ROF
        {7, 12, 8},     // eye default ROF
        {50, 250, 100}, // dwell, tenths of 5.0-25.0 ms
        {1, 40, 4},     // trigger pull de-bounce
        {1, 40, 4},     // trigger release de-bounce
        {0, 10, 0},     // anti-mechanical bounce
        {1, 40, 4},     // ball-in-place time
        {10, 200, 30},  // anti-bolt-stick wait
        {0, 50, 10},    // anti-bolt-stick dwell
        {3, 10, 3},     // ramp semi shots
        {2, 8, 3},      // burst shot count
        {3, 12, 0},     // ramp sustain (its replacement shows as 3)
        {1, 10, 1},     // ramp reset, tenths of 0.1-1.0 s
    };
    QList<Control> out;
    for (int config = 1; config <= 3; ++config) {
        for (int row = 1; row <= 16; ++row) {
            const Row &r = rows[row - 1];
            out.append({entryOf(config, row), r.minimum, r.maximum, r.replacement, config, row});
        }
    }
    const Control system[] = {
        {49, 0, 99, 7, 0, 0},    // game timer minutes
        {67, 0, 59, 10, 0, 0},   // game timer seconds
        {50, 0, 1, 0, 0, 0},     // game timer alarm
        {51, 0, 3, 0, 0, 0},     // trigger command
        {52, 0, 1, 0, 0, 0},     // dwell lock
        {53, 10, 100, 50, 0, 0}, // screen brightness
        {54, 5, 60, 10, 0, 0},   // screen dim time
        {55, 5, 60, 10, 0, 0},   // auto off time
        {56, 0, 1, 0, 0, 0},     // custom boot screen
        {57, 0, 5, 3, 0, 0},     // boot screen display time
        {58, 0, 1, 0, 0, 0},     // pressure text size
        {59, 0, 1, 0, 0, 0},     // system sounds
        {60, 0, 1, 0, 0, 0},     // joystick sounds
        {61, 0, 1, 0, 0, 0},     // lube gauge alert
        {63, 0, 1, 0, 0, 0},     // training mode
        {66, 0, 1, 0, 0, 0},     // tournament lock
        {153, 0, 1, -1, 0, 0},   // 15 bps limit for enhanced modes: no replacement given
    };
    for (const Control &c : system)
        out.append(c);
    return out;
}

} // namespace

const QList<Control> &controls()
{
    static const QList<Control> all = makeControls();
    return all;
}

const Control *controlOf(int entry)
{
    static const std::array<int, 256> index = [] {
        std::array<int, 256> out;
        out.fill(-1);
        for (int i = 0; i < controls().size(); ++i)
            out[size_t(controls().at(i).entry)] = i;
        return out;
    }();
    if (entry < 0 || entry >= 256 || index[size_t(entry)] < 0)
        return nullptr;
    return &controls().at(index[size_t(entry)]);
}

const QList<int> &applyOrder()
{
    static const QList<int> order = [] {
        QList<int> out;
        for (int entry = 1; entry <= 48; ++entry)
            out.append(entry);
        out << 49 << 67 << 50 << 51 << 52 << 53 << 54 << 55 << 56 << 57 << 58 << 59 << 60 << 61
            << 63 << 66 << 153;
        return out;
    }();
    return order;
}

int usedReplacement(const Control &c)
{
    return qBound(c.minimum, c.replacement, c.maximum);
}

void Pages::apply(const Values &record)
{
    for (int entry : applyOrder())
        set(entry, record[size_t(entry)]);
}

void Pages::set(int entry, int value)
{
    if (m_values[size_t(entry)] == value)
        return;
    m_values[size_t(entry)] = value;
    const Control &c = *controlOf(entry);
    if (c.config == 0) {
        if (entry == 52)
            m_dwellLock = value;
        return;
    }
    switch (c.row) {
    case 1:
        if (value >= 4 && value <= 7)
            preset(c.config, value);
        break;
    case 2:
        if (value == 0)
            rofCapOff(c.config);
        break;
    case 6:
        if (m_dwellLock == 1) {
            for (int other = 1; other <= 3; ++other)
                set(entryOf(other, 6), value);
        }
        break;
    default:
        break;
    }
}

void Pages::preset(int config, int mode)
{
    const int eyes = mode == 6 ? 100 : mode == 7 ? 150 : 120;
    set(entryOf(config, 2), 1);
    set(entryOf(config, 3), eyes);
    if (m_values[size_t(entryOf(config, 4))] > eyes)
        set(entryOf(config, 4), eyes);
    if (mode == 7)
        return;
    set(entryOf(config, 13), 3);
    if (mode == 4)
        set(entryOf(config, 14), 3);
    else
        set(entryOf(config, 15), mode == 5 ? 4 : 5);
    set(entryOf(config, 16), mode == 6 ? 2 : 10);
}

void Pages::rofCapOff(int config)
{
    const int mode = m_values[size_t(entryOf(config, 1))];
    set(entryOf(config, 1), mode == 4 ? 2 : (mode == 5 || mode == 6) ? 1 : 0);
}

} // namespace FileCampaign::Settings
