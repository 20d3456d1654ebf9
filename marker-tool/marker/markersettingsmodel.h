#pragma once

#include "settingstable.h"

#include <QList>
#include <QObject>

#include <span>

// The marker's settings as the pages show them, with their rules, and no widgets: the window
// binds its controls to it, markerctl and the tests drive it directly. Values are in entry
// units (tenths for one-decimal settings; list index, -1 for a list with no selection).
//
// A value set here behaves as the control it stands for: it is clamped to the range (a list
// index outside the items leaves no selection), and when it changed, the control's change
// notification runs its rule (firing-mode presets, the ROF cap, the dwell lock) and the edit
// step, in the order the controls would. Rules set further values, which notify in turn; the
// chains are behaviour, so nothing here is batched or reordered.
class MarkerSettingsModel : public QObject
{
    Q_OBJECT

public:
    explicit MarkerSettingsModel(QObject *parent = nullptr);

    // Index into MarkerSettingsTable::rows().
    int value(int row) const { return m_values.at(row); }
    int value(const QString &control) const;
    // The value of row as the control shows it (tenths as 12.3); lists as their index.
    double shownValue(int row) const;

    // Sets a control's value (entry units) as a person's edit would; see above.
    void setValue(int row, int value);
    void setValue(const QString &control, int value);
    // Focus left a spin box or Enter was pressed in it, changed or not: for the eyes-on, ramp
    // semi, burst shots, ramp sustain and ramp reset boxes this is their notification (the
    // edit step, then leaving a preset when the value no longer fits it).
    void finishEditing(int row);

    // Sets every bound control from the record, in MarkerSettingsTable::applyOrder(). entries
    // is indexed by EEPROM offset; entries past its end leave their controls alone. No
    // validation: a settings file is checked before it is applied.
    void applyRecord(std::span<const quint32> entries);
    // A record the person chose (a loaded settings file): applied as above, and one edit step
    // when it changed any value, also where only controls changed whose edit step otherwise
    // comes when their edit finishes.
    void applyPersonRecord(std::span<const quint32> entries);
    // Writes every bound control into its entry; a list with no selection as 0xFFFFFFFF (its
    // low byte 0xFF is what reaches the EEPROM). Other entries keep their values.
    void captureRecord(std::span<quint32> entries) const;

    // 1 while dwell values are kept equal across the three configurations.
    int dwellLock() const { return m_dwellLock; }
    void setDwellLock(int lock) { m_dwellLock = lock; }

    // Every value back to its initial one and the dwell lock on, without rules or edit steps;
    // valueChanged still tells bound controls which rows moved.
    void reset();

signals:
    // A row's value changed (by an edit, a rule or applyRecord): controls showing it refresh.
    void valueChanged(int row);
    // The edit step: a setting was edited. The connection workflow marks the settings unsynced
    // when a marker is connected.
    void edited();

private:
    // setValue on the full range of a record entry, so that no entry wraps into the range.
    void setControlValue(int row, qint64 value);
    void notifyChanged(int row);
    void applyFiringModePreset(int config, int mode);
    void applyRofCapOff(int config);
    void leavePreset(int row);
    void copyDwell(int row);
    // The row of a configuration's setting (named by its Entry) in configuration config.
    int rowOf(int config, int setting) const;

    QList<int> m_values;
    int m_dwellLock = 1;
};
