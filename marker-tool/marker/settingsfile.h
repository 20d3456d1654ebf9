#pragma once

#include <QList>
#include <QString>

#include <array>

class PersonInterface;
class QIODevice;

// The settings text file: the header 3855, then one decimal number a line for record entries 1
// to 254 (line n + 1 holds EEPROM offset n), so a person can edit it by hand.
class SettingsFile
{
public:
    static constexpr quint32 Header = 3855;
    static constexpr int RecordEntries = 255;
    // Entry 0 is the header; entry i the setting at EEPROM offset i.
    using Record = std::array<quint32, RecordEntries>;
    // A settings file is a few hundred short lines; anything this large is something else.
    static constexpr qint64 MaxFileSize = 64 * 1024;

    // A line whose value the setting's control cannot take as it stands, and what it takes
    // instead: the setting's replacement, brought into the control's range.
    struct Replaced
    {
        int line = 0;
        int entry = 0;
        QString inFile; // the line's text, trimmed ("999", "-1", "12a", "" for an empty line)
        quint32 used = 0;
    };
    // What a file does to the settings the pages show.
    struct Reading
    {
        // The pages' record with the file's values laid over it: every setting's entry is a
        // value its control takes. Entries without a control are the pages' (no file sets
        // what no control shows).
        Record record{};
        QList<Replaced> replaced;
        // Lines of settings that the file does not have at all (it ends first): those
        // settings keep the values the pages show.
        QList<int> missingLines;
    };

    explicit SettingsFile(PersonInterface &person) : m_person(person) {}

    // Reads path over pages (the record of the values the pages show): 0, with "Settings
    // File Loaded" in the status bar; -1 when the file cannot be opened, is too large or its
    // first line does not start with the header (reading unchanged then).
    int read(const QString &path, const Record &pages, Reading *reading);
    // The line rules on an open device, without status texts. Line n + 1 is entry n: its text
    // without blanks and line end is the value when it is a decimal number the setting's
    // control takes (list settings by their item index, tenths in tenths); anything else on a
    // setting's line (out of range, negative, not a number, empty) is replaced and listed.
    static int readOver(QIODevice &in, const Record &pages, Reading *reading);
    // The value a setting's line that cannot be used is replaced by.
    static quint32 replacementFor(int entry);

    // The file text: the header and entries 1-254, one a line, each ended by a line feed.
    static QByteArray textOf(const Record &record);
    // Replaces path as a whole or not at all: a save that fails leaves the old file intact and
    // gives the system's reason in *error.
    static bool write(const QString &path, const Record &record, QString *error = nullptr);

private:
    PersonInterface &m_person;
};
