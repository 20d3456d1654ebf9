#pragma once

#include <QList>
#include <QObject>

#include <span>

class MarkerSettingsModel;
class QWidget;
class WheelFocusGuard;

// The settings pages of the window: one label and control per row of MarkerSettingsTable, on
// the page the row names, bound both ways to a MarkerSettingsModel. A person's edit goes to the
// model, which runs the rules; whatever the model changes (the edit itself, a preset, the dwell
// lock, an applied record) comes back to the controls without notifying again. A control takes
// the mouse wheel only when it has the focus; elsewhere the wheel scrolls the page.
class MarkerSettings : public QObject
{
    Q_OBJECT

public:
    // pages: the "Config 1", "Config 2", "Config 3" and "System" pages, each with a layout
    // that takes the page's contents.
    MarkerSettings(MarkerSettingsModel &model, const QList<QWidget *> &pages,
                   QObject *parent = nullptr);

    // The control of a row of MarkerSettingsTable::rows().
    QWidget *control(int row) const { return m_controls.at(row); }

    // Off while an operation holds the marker: the controls show the settings and take no
    // edits (the model still sets them, as a connect's record does).
    void setEditable(bool editable);

    void applyRecord(std::span<const quint32> entries);
    void captureRecord(std::span<quint32> entries) const;

private:
    QWidget *makeControl(int row);
    void showModelValue(int row);

    MarkerSettingsModel &m_model;
    QList<QWidget *> m_controls;
    // The widget holding each page's form, inside its scroll area.
    QList<QWidget *> m_forms;
    WheelFocusGuard *m_wheelGuard;
};
