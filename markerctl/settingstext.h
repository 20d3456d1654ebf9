#pragma once

#include "settingstable.h"

#include <QString>

// How markerctl writes a setting: page names, and values as the window's controls show them.
namespace SettingsText {

using MarkerSettingsTable::label;
using MarkerSettingsTable::pageName;
// A value in entry units as its control shows it, without the unit: the list item, the
// number, tenths with one decimal. A list index outside the items reads "(none)".
QString value(const MarkerSettingsTable::Row &row, qint64 entry);
// The unit ("bps", "ms"), empty for lists.
QString unit(const MarkerSettingsTable::Row &row);
// The byte as the marker holds it, read as the row's encoding (lists and numbers unsigned,
// as a record entry).
QString valueOfByte(const MarkerSettingsTable::Row &row, quint32 byte);

} // namespace SettingsText
