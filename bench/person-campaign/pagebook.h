#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QWidget;

// The settings pages as a person meets them: each control's object name, page, kind, range,
// arrow step and wrapping, written out from the settings tables; the values the pages start
// with; and what the pages' rules make of an edit, of finishing an edit and of an applied
// record: the firing-mode presets, the ROF cap, the dwell lock, and leaving a preset when an
// edit finishes. Values are in entry units (tenths for one-decimal settings, the index for
// lists), by EEPROM offset; only the controls' entries mean anything.
namespace PersonCampaign {

using Values = std::array<int, 256>;

struct PageControl
{
    enum Kind { List, Integer, Tenths };

    int entry;
    QString objectName;
    Kind kind;
    int minimum; // entry units
    int maximum;
    int step;    // what an arrow key moves, in entry units
    bool wraps;
    int page;    // tab index: Config 1-3 are 0-2, System 3
};

const QList<PageControl> &pageControls();

// What the pages show when the window opens.
Values initialPages();

// A control set to value by the person, with the rule its change runs.
Values afterEdit(const Values &pages, int entry, int value);
// Focus left a spin box or Enter was pressed in it: a preset the value no longer fits is left.
Values afterEditingFinished(const Values &pages, int entry);
// A record applied to the pages (a connect, a loaded file): each control set in the pages'
// order, each change running its rule.
Values afterApply(const Values &pages, const Values &record);

// The controls' entries on which two page states differ, as "name a->b" texts.
QStringList differences(const Values &actual, const Values &wanted);

// What the window's pages show, read from its controls by object name; false with the names
// of controls it lacks.
bool readPages(const QWidget &window, Values *pages, QString *missing);

} // namespace PersonCampaign
