#pragma once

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

    explicit SettingsFile(PersonInterface &person) : m_person(person) {}

    // Reads path into record: 0, with "Settings File Loaded" in the status bar; -1 when the
    // file cannot be opened, is too large or its first line does not start with the header
    // (record unchanged then).
    int read(const QString &path, Record &record);
    // The line rules on an open device, without status texts. A line sets its entry when its
    // line feed is its 2nd, 3rd or 4th character (a CR before it is dropped), to the decimal
    // value of the characters before it (0 when they are none, "-1" as 0xFFFFFFFF); every
    // other line, and the lines the data lacks, leave the entry as it was.
    static int readFrom(QIODevice &in, Record &record);

    // Replaces every examined entry (1-61, 63, 66, 67) that lies outside the values the file
    // accepts for its setting by that setting's replacement.
    static void sanitize(Record &record);
    // The values sanitize accepts for an entry: false for entries it does not examine.
    static bool examines(int entry);
    static bool accepts(int entry, quint32 value);

    // The file text: the header and entries 1-254, one a line, each ended by a line feed.
    static QByteArray textOf(const Record &record);
    // Replaces path as a whole or not at all: a save that fails leaves the old file intact and
    // gives the system's reason in *error.
    static bool write(const QString &path, const Record &record, QString *error = nullptr);

private:
    PersonInterface &m_person;
};
