#include "markersettingsmodel.h"

#include <QLoggingCategory>

#include <algorithm>

using namespace MarkerSettingsTable;

namespace {

Q_LOGGING_CATEGORY(lcSettings, "tessary.settings")

// Firing modes 4-7 force other fields when chosen; leaving their values leaves the preset.
constexpr int PspBurst = 4;
constexpr int PspRamp = 5;
constexpr int Millennium = 6;
constexpr int Nppl = 7;

constexpr int SemiAuto = 0;
constexpr int Ramping = 1;
constexpr int Burst = 2;

bool isPreset(int mode)
{
    return mode >= PspBurst && mode <= Nppl;
}

// The eyes-on rate (tenths) a preset sets and then expects.
int presetEyesOn(int mode)
{
    return mode == Millennium ? 100 : mode == Nppl ? 150 : 120;
}

// The mode a preset falls back to once one of its values was edited away.
int baseModeOf(int preset)
{
    return preset == PspBurst ? Burst : preset == Nppl ? SemiAuto : Ramping;
}

// Boxes that notify only when an edit is finished (focus leaves, Enter), never on a change.
bool notifiesOnEditingFinished(int setting)
{
    return setting == Entry::EyesOnRof || setting == Entry::RampSemiShots
           || setting == Entry::BurstShots || setting == Entry::RampSustain
           || setting == Entry::RampReset;
}

// What the control would hold after being set to value: spin boxes clamp to their range, a list
// given an index it does not have shows no selection.
int controlValueFor(const Row &row, qint64 value)
{
    if (row.isList())
        return row.accepts(value) ? int(value) : -1;
    return int(std::clamp<qint64>(value, row.minimum, row.maximum));
}

} // namespace

MarkerSettingsModel::MarkerSettingsModel(QObject *parent) : QObject(parent)
{
    for (const Row &row : rows())
        m_values.append(row.initial);
}

int MarkerSettingsModel::value(const QString &control) const
{
    const int row = indexOfControl(control);
    if (row < 0) {
        qCWarning(lcSettings) << "no settings control named" << control;
        return 0;
    }
    return m_values.at(row);
}

double MarkerSettingsModel::shownValue(int row) const
{
    return m_values.at(row) / double(rows().at(row).scale());
}

void MarkerSettingsModel::setValue(const QString &control, int value)
{
    const int row = indexOfControl(control);
    if (row < 0) {
        qCWarning(lcSettings) << "no settings control named" << control;
        return;
    }
    setValue(row, value);
}

void MarkerSettingsModel::setValue(int row, int value)
{
    setControlValue(row, value);
}

void MarkerSettingsModel::setControlValue(int row, qint64 value)
{
    const int stored = controlValueFor(rows().at(row), value);
    if (stored == m_values.at(row))
        return;
    m_values[row] = stored;
    emit valueChanged(row);
    notifyChanged(row);
}

void MarkerSettingsModel::notifyChanged(int row)
{
    const Row &setting = rows().at(row);
    const int base = baseEntry(setting);
    if (notifiesOnEditingFinished(base))
        return;

    // The dwell rules run before the edit step; every other control marks the edit first.
    if (base == Entry::Dwell) {
        copyDwell(row);
        emit edited();
        return;
    }
    if (base == Entry::DwellLock) {
        m_dwellLock = m_values.at(row);
        emit edited();
        return;
    }

    emit edited();
    if (base == Entry::FiringMode)
        applyFiringModePreset(configOf(setting), m_values.at(row));
    else if (base == Entry::RofCap && m_values.at(row) == 0)
        applyRofCapOff(configOf(setting));
}

void MarkerSettingsModel::finishEditing(int row)
{
    if (!notifiesOnEditingFinished(baseEntry(rows().at(row))))
        return;
    emit edited();
    leavePreset(row);
}

void MarkerSettingsModel::applyFiringModePreset(int config, int mode)
{
    if (!isPreset(mode))
        return;
    const int eyesOn = presetEyesOn(mode);
    setValue(rowOf(config, Entry::RofCap), 1);
    setValue(rowOf(config, Entry::EyesOnRof), eyesOn);
    const int eyesOffRow = rowOf(config, Entry::EyesOffRof);
    if (value(eyesOffRow) > eyesOn)
        setValue(eyesOffRow, eyesOn);
    if (mode == Nppl)
        return;
    setValue(rowOf(config, Entry::RampSemiShots), 3);
    if (mode == PspBurst)
        setValue(rowOf(config, Entry::BurstShots), 3);
    else
        setValue(rowOf(config, Entry::RampSustain), mode == PspRamp ? 4 : 5);
    setValue(rowOf(config, Entry::RampReset), mode == Millennium ? 2 : 10);
}

void MarkerSettingsModel::applyRofCapOff(int config)
{
    const int modeRow = rowOf(config, Entry::FiringMode);
    const int mode = value(modeRow);
    // Without the cap only the uncapped base modes remain; anything else starts over at
    // Semi-Auto, the plain modes and "no selection" included.
    const int uncapped = (mode == PspBurst || mode == PspRamp || mode == Millennium)
                             ? baseModeOf(mode)
                             : SemiAuto;
    setValue(modeRow, uncapped);
}

void MarkerSettingsModel::leavePreset(int row)
{
    const Row &setting = rows().at(row);
    const int config = configOf(setting);
    const int modeRow = rowOf(config, Entry::FiringMode);
    const int mode = value(modeRow);
    if (!isPreset(mode))
        return;

    const int base = baseEntry(setting);
    const int edited = value(row);
    bool leaves = false;
    if (base == Entry::EyesOnRof)
        leaves = edited != presetEyesOn(mode);
    else if (base == Entry::RampSemiShots)
        leaves = mode != Nppl && edited != 3;
    else if (base == Entry::BurstShots)
        leaves = mode == PspBurst && edited != 3;
    else if (base == Entry::RampSustain)
        leaves = mode == Millennium && edited != 5;
    else if (base == Entry::RampReset)
        // Config 3's box leaves the preset whatever its value, as owners have always seen it
        // behave; the others compare with 1.0 even in Millennium, whose preset sets 0.2.
        leaves = mode != Nppl && (config == 3 || edited != 10);
    if (leaves)
        setValue(modeRow, baseModeOf(mode));
}

void MarkerSettingsModel::copyDwell(int row)
{
    if (m_dwellLock != 1)
        return;
    const int dwell = value(row);
    const int config = configOf(rows().at(row));
    for (int other = 1; other <= 3; ++other) {
        if (other != config)
            setValue(rowOf(other, Entry::Dwell), dwell);
    }
}

int MarkerSettingsModel::rowOf(int config, int setting) const
{
    return indexOfEntry(entryInConfig(setting, config));
}

void MarkerSettingsModel::applyRecord(std::span<const quint32> entries)
{
    for (int row : applyOrder()) {
        const Row &setting = rows().at(row);
        if (std::size_t(setting.entry) >= entries.size())
            continue;
        const quint32 entry = entries[setting.entry];
        // Tenths are read unsigned, the others as the signed number the controls were given.
        if (setting.encoding == Encoding::Tenths)
            setControlValue(row, qint64(entry));
        else
            setControlValue(row, qint32(entry));
    }
}

void MarkerSettingsModel::applyPersonRecord(std::span<const quint32> entries)
{
    const QList<int> before = m_values;
    applyRecord(entries);
    if (m_values != before)
        emit edited();
}

void MarkerSettingsModel::captureRecord(std::span<quint32> entries) const
{
    for (int row = 0; row < rows().size(); ++row) {
        const int entry = rows().at(row).entry;
        if (std::size_t(entry) < entries.size())
            entries[entry] = quint32(m_values.at(row)); // -1 (no selection) as 0xFFFFFFFF
    }
}

void MarkerSettingsModel::reset()
{
    m_dwellLock = 1;
    for (int row = 0; row < rows().size(); ++row) {
        if (m_values.at(row) == rows().at(row).initial)
            continue;
        m_values[row] = rows().at(row).initial;
        emit valueChanged(row);
    }
}
