#include "settingsfile.h"

#include "linereader.h"
#include "personinterface.h"
#include "settingstable.h"
#include "wholefilesave.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSettingsFile, "tessary.settingsfile")

namespace {

// How the file checks one setting of the pages: its replacement, and for some settings a
// range of its own. The file's ranges predate the pages' current ones, and files in the hands
// of marker owners were written against them, so where they differ the file keeps its own:
// eyes on and off up to 25.0 bps (the pages stop at 20.0 and clamp), dwell only up to 20.0 ms
// and the anti-bolt-stick wait only from 50 s (the pages accept more, the file replaces it).
// Two replacements lie outside their page's range (a wait of 30 s, a ramp sustain of 0); the
// pages clamp them when the record is applied.
struct FileRule
{
    quint32 replacement;
    int minimum = -1; // -1: the page's range
    int maximum = -1;
};

// Keyed by the entry that names a setting (MarkerSettingsTable::baseEntry): a configuration's
// rule holds for all three.
const QHash<int, FileRule> &fileRules()
{
    using namespace MarkerSettingsTable;
    static const QHash<int, FileRule> rules{
        {Entry::FiringMode, {0}},
        {Entry::RofCap, {0}},
        {Entry::EyesOnRof, {150, 80, 250}},
        {Entry::EyesOffRof, {150, 80, 250}},
        {Entry::EyeDefaultRof, {8}},
        {Entry::Dwell, {100, 50, 200}},
        {Entry::PullDebounce, {4}},
        {Entry::ReleaseDebounce, {4}},
        {Entry::BallInPlace, {4}},
        {Entry::AntiMechanicalBounce, {0}},
        {Entry::AntiBoltStickWait, {30, 50, 200}},
        {Entry::AntiBoltStickDwell, {10}},
        {Entry::RampSemiShots, {3}},
        {Entry::BurstShots, {3}},
        {Entry::RampSustain, {0}},
        {Entry::RampReset, {1}},
        {Entry::TimerMinutes, {7}},
        {Entry::TimerSeconds, {10}},
        {Entry::TimerAlarm, {0}},
        {Entry::TriggerCommand, {0}},
        {Entry::DwellLock, {0}},
        {Entry::Brightness, {50}},
        {Entry::DimTime, {10}},
        {Entry::AutoOff, {10}},
        {Entry::CustomBootScreen, {0}},
        {Entry::BootScreenTime, {3}},
        {Entry::PressureTextSize, {0}},
        {Entry::SystemSounds, {0}},
        {Entry::JoystickSounds, {0}},
        {Entry::LubeAlarm, {0}},
        {Entry::TrainingMode, {0}},
        {Entry::TournamentLock, {0}},
        // The ROF limit (entry 153) is applied as read: the file has no rule for it.
    };
    return rules;
}

// Entries past this one are not examined.
constexpr int LastExaminedEntry = 67;

struct EntryCheck
{
    quint32 minimum;
    quint32 maximum;
    quint32 replacement;
};

// The check of an entry, or nullptr when the file does not examine it.
const EntryCheck *checkOf(int entry)
{
    static const QHash<int, EntryCheck> checks = [] {
        QHash<int, EntryCheck> out;
        for (const MarkerSettingsTable::Row &row : MarkerSettingsTable::rows()) {
            const auto rule = fileRules().constFind(MarkerSettingsTable::baseEntry(row));
            if (row.entry > LastExaminedEntry || rule == fileRules().cend())
                continue;
            out.insert(row.entry,
                       {quint32(rule->minimum >= 0 ? rule->minimum : row.minimum),
                        quint32(rule->maximum >= 0 ? rule->maximum : row.maximum),
                        rule->replacement});
        }
        return out;
    }();
    const auto it = checks.constFind(entry);
    return it == checks.cend() ? nullptr : &*it;
}

// The rules look at the first four characters of a line at most; longer lines come cut.
constexpr qsizetype LongestLineLooked = 16;

} // namespace

int SettingsFile::readFrom(QIODevice &in, Record &record)
{
    if (!in.isReadable())
        return -1;
    if (!in.isSequential() && in.size() - in.pos() > MaxFileSize)
        return -1;
    // At most one byte past the limit: a stream of unknown length is never read to its end.
    QByteArray text;
    while (text.size() <= MaxFileSize) {
        const QByteArray chunk = in.read(MaxFileSize + 1 - text.size());
        if (chunk.isEmpty())
            break;
        text += chunk;
    }
    if (text.size() > MaxFileSize)
        return -1;

    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    LineReader lines(buffer, LongestLineLooked);
    QByteArrayView line;
    // The header is taken from the first four characters whatever follows them.
    const LineReader::Status header = lines.next(&line);
    if ((header != LineReader::Line && header != LineReader::LongLine)
        || line.first(qMin<qsizetype>(line.size(), 4)) != QByteArray::number(Header))
        return -1;
    Record read = record;
    for (int entry = 1; entry < RecordEntries; ++entry) {
        const LineReader::Status status = lines.next(&line);
        if (status == LineReader::End || status == LineReader::ReadError)
            break;
        // A line sets its entry when one to three characters stand before its line feed.
        if (status != LineReader::Line || !lines.lineEnded() || line.size() < 1 || line.size() > 3)
            continue;
        bool ok = false;
        const int value = line.toByteArray().toInt(&ok);
        read[size_t(entry)] = ok ? quint32(value) : 0;
    }
    record = read;
    return 0;
}

int SettingsFile::read(const QString &path, Record &record)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettingsFile, "Cannot open %s: %s", qPrintable(path),
                  qPrintable(file.errorString()));
        return -1;
    }
    if (readFrom(file, record) != 0) {
        qCWarning(lcSettingsFile, "%s is no settings file (header or size).", qPrintable(path));
        return -1;
    }
    m_person.status(QStringLiteral("Settings File Loaded"));
    return 0;
}

bool SettingsFile::examines(int entry)
{
    return checkOf(entry) != nullptr;
}

bool SettingsFile::accepts(int entry, quint32 value)
{
    const EntryCheck *check = checkOf(entry);
    return check && value >= check->minimum && value <= check->maximum;
}

void SettingsFile::sanitize(Record &record)
{
    for (int entry = 1; entry <= LastExaminedEntry; ++entry) {
        const EntryCheck *check = checkOf(entry);
        quint32 &value = record[size_t(entry)];
        if (check && (value < check->minimum || value > check->maximum))
            value = check->replacement;
    }
}

QByteArray SettingsFile::textOf(const Record &record)
{
    QByteArray text;
    text.reserve(RecordEntries * 4);
    text += QByteArray::number(Header) + '\n';
    for (int entry = 1; entry < RecordEntries; ++entry)
        text += QByteArray::number(record[size_t(entry)]) + '\n';
    return text;
}

bool SettingsFile::write(const QString &path, const Record &record, QString *error)
{
    QString reason;
    if (!saveWholeTextFile(path, textOf(record), &reason)) {
        qCWarning(lcSettingsFile, "Cannot write %s: %s", qPrintable(path), qPrintable(reason));
        if (error)
            *error = reason;
        return false;
    }
    return true;
}
