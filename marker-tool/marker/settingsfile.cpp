#include "settingsfile.h"

#include "linereader.h"
#include "personinterface.h"
#include "settingstable.h"
#include "wholefilesave.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcSettingsFile, "tessary.settingsfile")

namespace {

// What a setting's line is replaced by when its control cannot take it: the value files have
// always been given for it. Keyed by the entry that names a setting
// (MarkerSettingsTable::baseEntry): a configuration's value holds for all three. A setting
// without one here (the ROF limit) takes its control's initial value. Either way the value is
// brought into the control's own range, which the pages' limits set.
const QHash<int, quint32> &replacements()
{
    using namespace MarkerSettingsTable;
    static const QHash<int, quint32> values{
        {Entry::FiringMode, 0},
        {Entry::RofCap, 0},
        {Entry::EyesOnRof, 150},
        {Entry::EyesOffRof, 150},
        {Entry::EyeDefaultRof, 8},
        {Entry::Dwell, 100},
        {Entry::PullDebounce, 4},
        {Entry::ReleaseDebounce, 4},
        {Entry::BallInPlace, 4},
        {Entry::AntiMechanicalBounce, 0},
        {Entry::AntiBoltStickWait, 30},
        {Entry::AntiBoltStickDwell, 10},
        {Entry::RampSemiShots, 3},
        {Entry::BurstShots, 3},
        {Entry::RampSustain, 0},
        {Entry::RampReset, 1},
        {Entry::TimerMinutes, 7},
        {Entry::TimerSeconds, 10},
        {Entry::TimerAlarm, 0},
        {Entry::TriggerCommand, 0},
        {Entry::DwellLock, 0},
        {Entry::Brightness, 50},
        {Entry::DimTime, 10},
        {Entry::AutoOff, 10},
        {Entry::CustomBootScreen, 0},
        {Entry::BootScreenTime, 3},
        {Entry::PressureTextSize, 0},
        {Entry::SystemSounds, 0},
        {Entry::JoystickSounds, 0},
        {Entry::LubeAlarm, 0},
        {Entry::TrainingMode, 0},
        {Entry::TournamentLock, 0},
    };
    return values;
}

// A settings line is a short number; anything longer than this is no value any setting
// takes, and is read only this far.
constexpr qsizetype LongestLineLooked = 32;

// The line's value when it is a plain decimal number (no sign, any length).
std::optional<quint64> decimalValue(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 next = value * 10 + quint64(c - '0');
        if (next / 10 != value)
            return std::nullopt;
        value = next;
    }
    return value;
}

} // namespace

quint32 SettingsFile::replacementFor(int entry)
{
    using namespace MarkerSettingsTable;
    const Row *row = rowForEntry(entry);
    if (!row)
        return 0;
    const auto it = replacements().constFind(baseEntry(*row));
    const qint64 wanted = it == replacements().cend() ? row->initial : qint64(*it);
    return quint32(std::clamp<qint64>(wanted, row->minimum, row->maximum));
}

int SettingsFile::readOver(QIODevice &in, const Record &pages, Reading *reading)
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

    Reading out;
    out.record = pages;
    for (int entry = 1; entry < RecordEntries; ++entry) {
        const LineReader::Status status = lines.next(&line);
        const bool present = status == LineReader::Line || status == LineReader::LongLine;
        const MarkerSettingsTable::Row *row = MarkerSettingsTable::rowForEntry(entry);
        if (!row)
            continue; // no control shows the entry: no file sets it
        const int lineNumber = entry + 1;
        if (!present) {
            out.missingLines.append(lineNumber);
            continue;
        }
        const QByteArrayView trimmed = line.trimmed();
        const std::optional<quint64> value =
            status == LineReader::Line ? decimalValue(trimmed) : std::nullopt;
        if (value && row->accepts(qint64(qMin<quint64>(*value, quint64(INT64_MAX))))) {
            out.record[size_t(entry)] = quint32(*value);
            continue;
        }
        Replaced replaced;
        replaced.line = lineNumber;
        replaced.entry = entry;
        replaced.inFile = QString::fromLatin1(trimmed.toByteArray())
            + (status == LineReader::LongLine ? QStringLiteral("...") : QString());
        replaced.used = replacementFor(entry);
        out.record[size_t(entry)] = replaced.used;
        out.replaced.append(replaced);
    }
    *reading = out;
    return 0;
}

int SettingsFile::read(const QString &path, const Record &pages, Reading *reading)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettingsFile, "Cannot open %s: %s", qPrintable(path),
                  qPrintable(file.errorString()));
        return -1;
    }
    if (readOver(file, pages, reading) != 0) {
        qCWarning(lcSettingsFile, "%s is no settings file (header or size).", qPrintable(path));
        return -1;
    }
    m_person.status(QStringLiteral("Settings File Loaded"));
    return 0;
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
