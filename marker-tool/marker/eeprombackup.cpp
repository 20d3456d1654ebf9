/*
 * Saves a marker's EEPROM bytes as Intel HEX under a timestamped name that no existing file has,
 * optionally with a settings file beside it, and then prunes older backups. It also reads such a
 * file back, refusing anything that is not exactly this device's whole EEPROM. save checks the
 * byte count against eepromSize, makes the folder, and writes through hexText and saveWholeFile;
 * it calls prune only once every requested file exists. read imports through HexFileReader into a
 * MemoryImage, rejects program data, configuration data, dropped bytes and partial coverage, and
 * only then copies bytes out. prune recognises backups solely by the name pattern that save
 * produces.
 */
#include "eeprombackup.h"

#include "deviceprofile.h"
#include "hexfilelayout.h"
#include "hexfilereader.h"
#include "hexwriter.h"
#include "memoryimage.h"
#include "settingsfile.h"
#include "wholefilesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBackup, "tessary.backup")

namespace {

// marker-backup-PORT-YYYYMMDD-HHMMSS-eeprom.hex, or ...-eeprom-N.hex for the Nth of one second.
const QRegularExpression &eepromBackupName()
{
    // Built once on first use. Group 1 captures the fixed-width time "YYYYMMDD-HHMMSS", and group
    // 2 captures the counter that freshPath appends, which is empty for the first file of a
    // second.
    static const QRegularExpression name(
        QStringLiteral("^marker-backup-.+-(\\d{8}-\\d{6})-eeprom(?:-(\\d+))?\\.hex$"));
    return name;
}

// A name not yet taken in the folder: two backups within a second keep both.
QString freshPath(const QDir &folder, const QString &stem, const QString &suffix)
{
    // The plain name is tried first, then stem-2, stem-3 and so on: if "...-eeprom.hex" exists,
    // the result is "...-eeprom-2.hex". The number goes before the suffix, so the backup pattern
    // still matches it.
    QString path = folder.filePath(stem + suffix);
    for (int n = 2; QFile::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix));
    return path;
}

// The byte count a backup must hold: the profile's EEPROM span, capped at
// MemoryImage::EepromBytes. Both save and read use it, so they agree on the length.
qsizetype eepromSize(const DeviceProfile &p)
{
    if (!p.hasEeprom())
        return 0;
    return std::min<qsizetype>(p.endEeprom - p.startEeprom, MemoryImage::EepromBytes);
}

// The settings as the marker holds them, byte for byte, in the file the window loads.
SettingsFile::Record settingsRecord(const QByteArray &eeprom)
{
    SettingsFile::Record record{};
    // Slot 0 always holds the header, never EEPROM byte 0. Slots past the end of eeprom stay zero
    // from the value-initialisation above.
    record[0] = SettingsFile::Header;
    for (int i = 1; i < SettingsFile::RecordEntries && i < eeprom.size(); ++i)
        record[size_t(i)] = quint8(eeprom.at(i));
    return record;
}

QString hexAddress(quint64 address)
{
    // For example, 61440 becomes "0xF000".
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

} // namespace

QString EepromBackup::portTag(QString portName)
{
    // "/dev/pts/3" becomes "pts/3" here and "pts-3" after the replace, because each run of other
    // characters turns into a single dash. A name left empty falls back to "marker".
    if (portName.startsWith(QLatin1String("/dev/")))
        portName.remove(0, 5);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    portName.replace(unsafe, QStringLiteral("-"));
    return portName.isEmpty() ? QStringLiteral("marker") : portName;
}

QByteArray EepromBackup::hexText(const DeviceProfile &profile, const QByteArray &eeprom)
{
    QByteArray out;
    // Rows of 16 bytes on 16-byte boundaries, as a memory dump lists them.
    HexWriter::RecordWriter writer(out, 16, HexWriter::RecordWriter::Cut::AtRows);
    // spacing is how many file addresses one EEPROM byte takes. When it is 1, a single run covers
    // the bytes contiguously. Otherwise each byte is written alone at base + i * spacing: with
    // spacing 2, byte 3 lands at base + 6.
    const quint32 spacing = HexFileLayout::bytesPerAddress(profile.family);
    const quint32 base = HexFileLayout::fileAddress(profile.family, profile.startEeprom);
    if (spacing == 1) {
        writer.run(base, eeprom);
    } else {
        for (qsizetype i = 0; i < eeprom.size(); ++i)
            writer.run(base + quint32(i) * spacing, eeprom.mid(i, 1));
    }
    writer.end();
    return out;
}

EepromBackup::Saved EepromBackup::save(const Place &place, const QString &portName,
                                       const DeviceProfile &profile, const QByteArray &eeprom,
                                       const QDateTime &when)
{
    Saved saved;
    // Checked before anything touches the disk. A device without EEPROM has size 0, so it always
    // ends here.
    if (eeprom.isEmpty() || eeprom.size() != eepromSize(profile)) {
        saved.error = QStringLiteral("the marker's EEPROM was not read when it was connected, "
                                     "so there is nothing to back up");
        return saved;
    }
    const QDir folder(place.folder);
    // mkpath also creates any missing parent folders.
    if (!folder.exists() && !QDir().mkpath(place.folder)) {
        saved.error = QStringLiteral("%1: the folder cannot be made")
                          .arg(QDir::toNativeSeparators(place.folder));
        return saved;
    }
    const QString stem = QStringLiteral("marker-backup-%1-%2")
                             .arg(portTag(portName), when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString eepromPath =
        freshPath(folder, stem + QStringLiteral("-eeprom"), QStringLiteral(".hex"));
    QString error;
    // When the settings write below fails, eepromFile is already set but error is too, so ok() is
    // false and no pruning happens.
    if (!saveWholeFile(eepromPath, hexText(profile, eeprom), &error)) {
        saved.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(eepromPath), error);
        return saved;
    }
    saved.eepromFile = eepromPath;
    if (place.withSettingsFile) {
        const QString settingsPath =
            freshPath(folder, stem + QStringLiteral("-settings"), QStringLiteral(".txt"));
        if (!SettingsFile::write(settingsPath, settingsRecord(eeprom), &error)) {
            saved.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(settingsPath), error);
            return saved;
        }
        saved.settingsFile = settingsPath;
    }
    // Only now that the new backup is whole may an old one go.
    if (place.keepNewest > 0)
        prune(place.folder, place.keepNewest);
    return saved;
}

void EepromBackup::prune(const QString &folder, int keepNewest)
{
    struct Backup
    {
        QString name;
        QString time;
        int counter;
    };
    QList<Backup> backups;
    const QDir dir(folder);
    // Only file names matching the EEPROM backup pattern are collected, so settings files and any
    // other files are never removed.
    for (const QString &name : dir.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = eepromBackupName().match(name);
        if (m.hasMatch())
            backups.append({name, m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    // Newest first. The time strings are fixed-width digits, so comparing them as text is
    // chronological. Within one second the higher counter comes first, and a name without a
    // counter counts as 1. Everything from index keepNewest on is removed, and a failed removal is
    // only logged.
    std::sort(backups.begin(), backups.end(), [](const Backup &a, const Backup &b) {
        return a.time != b.time ? a.time > b.time : a.counter > b.counter;
    });
    for (qsizetype i = keepNewest; i < backups.size(); ++i) {
        if (!QFile::remove(dir.filePath(backups[i].name)))
            qCWarning(lcBackup, "Could not remove the old backup %s", qPrintable(backups[i].name));
    }
}

EepromBackup::Reading EepromBackup::read(const QString &file, const DeviceProfile &profile)
{
    Reading reading;
    const QString name = QFileInfo(file).fileName();
    // A missing file is marked unreadable, which callers report apart from a file that is merely
    // not a backup.
    if (!QFileInfo(file).isFile()) {
        reading.unreadable = true;
        reading.error = QStringLiteral("%1 cannot be opened: no such file").arg(name);
        return reading;
    }
    const qsizetype size = eepromSize(profile);
    if (size == 0) {
        reading.error = QStringLiteral("this device has no EEPROM to restore");
        return reading;
    }
    MemoryImage image(&profile);
    HexFileReader reader;
    // NoData means nothing in the file landed in this device's memory.
    const int result = reader.importFile(file, image, profile);
    if (result == HexFileReader::CannotOpen) {
        reading.unreadable = true;
        reading.error = QStringLiteral("%1 cannot be opened").arg(name);
        return reading;
    }
    if (result != HexFileReader::Success) {
        reading.error = result == HexFileReader::NoData
                            ? QStringLiteral("%1 holds no data for this marker's EEPROM").arg(name)
                            : reader.errorText();
        return reading;
    }
    // A backup holds the EEPROM and nothing else: data meant for other memory would be lost
    // without a word, and a file that does not give every byte does not say what the rest
    // should hold.
    if (reader.hasProgramData()) {
        reading.error = QStringLiteral("%1 holds program memory data: it is a firmware or memory "
                                       "file, not an EEPROM backup").arg(name);
        return reading;
    }
    if (reader.hasConfig()) {
        reading.error = QStringLiteral("%1 holds configuration bytes: it is not an EEPROM backup")
                            .arg(name);
        return reading;
    }
    if (reader.droppedBytes() > 0) {
        const MemoryRange span = reader.droppedFileSpan();
        reading.error = QStringLiteral("%1 holds %2 bytes outside this marker's EEPROM (file "
                                       "addresses %3 to %4): it is not a backup of this device")
                            .arg(name)
                            .arg(reader.droppedBytes())
                            .arg(hexAddress(span.start), hexAddress(span.end - 1));
        return reading;
    }
    // Counts only the first size flags; the min keeps a shorter vector from being read past its
    // end.
    const std::vector<bool> &given = reader.eepromGiven();
    const qsizetype givenCount =
        qsizetype(std::count(given.begin(), given.begin() + std::min<qsizetype>(size, given.size()), true));
    if (givenCount != size) {
        reading.error = QStringLiteral("%1 gives %2 of the EEPROM's %3 bytes: a backup holds the "
                                       "whole EEPROM").arg(name).arg(givenCount).arg(size);
        return reading;
    }
    reading.eeprom.resize(size);
    // Takes the low byte of each EEPROM word in the image.
    for (qsizetype i = 0; i < size; ++i)
        reading.eeprom[i] = char(image.eepromByte(quint32(i)) & 0xFF);
    return reading;
}
