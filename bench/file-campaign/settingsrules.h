#pragma once

#include <QList>
#include <QtGlobal>

#include <array>

// The marker's settings as the pages hold them, written out here from the settings tables
// (entry, range, list, the file's replacement) with the pages' rules (firing-mode presets,
// the ROF cap, the dwell lock), so that the campaign knows what a sync must write without
// asking the tool's own table or model.
namespace FileCampaign::Settings {

struct Control
{
    int entry;       // EEPROM offset; the settings file holds it on line entry + 1
    int minimum;     // in entry units: tenths for one-decimal settings, an index for lists
    int maximum;
    int replacement; // what stands in for a value the control cannot hold; -1: none given
    int config;      // 1-3 for a firing configuration, 0 for the system page
    int row;         // 1-16 within a configuration, 0 on the system page
};

const QList<Control> &controls();
// nullptr for an entry no control holds.
const Control *controlOf(int entry);
// The order the pages take a record in.
const QList<int> &applyOrder();
// The control's replacement brought into its range, as the control shows it.
int usedReplacement(const Control &c);

using Values = std::array<int, 256>; // by entry; only the controls' entries mean anything

// The pages with their rules: setting a value that differs from the one shown runs the
// control's rule, as a person's edit or an applied record would.
class Pages
{
public:
    Pages(const Values &values, int dwellLock) : m_values(values), m_dwellLock(dwellLock) {}

    void apply(const Values &record);
    // One control's value, as an edit sets it.
    void set(int entry, int value);
    const Values &values() const { return m_values; }

private:
    void preset(int config, int mode);
    void rofCapOff(int config);

    Values m_values;
    int m_dwellLock;
};

} // namespace FileCampaign::Settings
