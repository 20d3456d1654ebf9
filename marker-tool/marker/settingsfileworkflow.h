#pragma once

#include "settingsfile.h"

#include <QStringList>

class MarkerSettingsModel;
class PersonInterface;

// Save Settings and Load Settings: the pages to a settings file and back, with the file
// dialogs, boxes and status texts. Both work connected or not; a loaded file reaches the
// marker only through a later sync (a file that changes the pages is an edit step, which marks
// them unsynced while connected).
class SettingsFileWorkflow
{
public:
    enum class Outcome { Done, Cancelled, Failed };

    SettingsFileWorkflow(PersonInterface &person, MarkerSettingsModel &settings);

    // Captures the pages into a fresh record and writes it. A file that cannot be written
    // gets a box that says so; the old file stays whole.
    Outcome save();
    // Reads a file, checks its values and applies them to the pages. A file that is no
    // settings file gets a box and a status text and changes nothing.
    Outcome load();
    // The same without the file dialogs: the path is already known (markerctl).
    Outcome saveTo(const QString &path);
    Outcome loadFrom(const QString &path);

    // What the last load read: the values replaced and the lines missing (empty after a load
    // that failed).
    const SettingsFile::Reading &lastReading() const { return m_lastReading; }
    // A reading's replaced values and missing lines, one text each:
    // "line 7 (Config 1 Dwell): 999 -> 100".
    static QStringList replacedLines(const SettingsFile::Reading &reading);

private:
    void nameReplacedValues(const QString &path, const SettingsFile::Reading &reading);

    PersonInterface &m_person;
    MarkerSettingsModel &m_settings;
    SettingsFile::Reading m_lastReading;
};
