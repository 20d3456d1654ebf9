#pragma once

#include "settingsrules.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Settings files for the campaign, and what the rules make of one: a settings file reaches the
// marker only through the pages, each line's value when its control can hold it, else the
// control's replacement, and every value replaced is named to the person.
namespace FileCampaign {

struct SettingsDraft
{
    QList<QByteArray> lines; // the header, then one line per entry 1-254
    bool crlf = false;
    bool finalLineEnd = true;
};

// The marker's settings before a trial: values its pages can show, drawn so that showing them
// runs no rule that would change them (equal dwells, the ROF cap off only in Semi-Auto).
Settings::Values drawMarkerSettings(QRandomGenerator &random);
// A well-formed file: each control's line the marker's value or another it can hold, the
// other lines numbers the pages ignore.
SettingsDraft drawSettingsFile(const Settings::Values &marker, QRandomGenerator &random);
QStringList mutateSettingsFile(SettingsDraft &draft, QRandomGenerator &random);
QByteArray render(const SettingsDraft &draft);

struct SettingsExpectation
{
    bool refuse = false;
    QString reason;
    // Where the rules leave a reading open (a line the file lacks or that holds no number: the
    // marker's value kept, or the replacement and named; a last line without its line end:
    // read or not), one outcome per reading, any of which is right.
    struct Reading
    {
        QString name;
        Settings::Values values;  // what the pages hold after the file, by entry
        QList<int> namedLines;    // lines the person must be told of
        bool rofLimitOpen = false; // entry 153 has no replacement: any value it can hold
    };
    QList<Reading> readings;
};

SettingsExpectation expectFromSettingsFile(const QByteArray &text, const Settings::Values &marker);

} // namespace FileCampaign
