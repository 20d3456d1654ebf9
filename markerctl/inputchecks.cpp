/*
 * Validates a request's files before any marker is touched. checkInputs sends the request through
 * checkFiles to one checker per kind of file, then probes the backup folder for commands that
 * write EEPROM. Each checker returns an empty optional when the file passes, or a CommandResult
 * whose exit code separates an unreadable input, invalid content and an unwritable output.
 * Firmware files are decoded to HEX text first, so both firmware and plain HEX files end in the
 * same record-by-record parse in checkHexText.
 */
#include "inputchecks.h"

#include "bootscreenreader.h"
#include "firmwarecodec.h"
#include "firmwarefileimport.h"
#include "hexrecord.h"
#include "settingsfile.h"
#include "wholefilesave.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The largest HEX file a device's memory can come from is far smaller.
constexpr qint64 MaxHexFileSize = 16 * 1024 * 1024;

// Exit FileUnreadable: the path is missing, is not a regular file or cannot be opened; why is the
// system's reason, or "no such file" when nothing exists at the path.
CommandResult unreadable(const QString &path, const QString &why)
{
    return CommandResult::failure(CtlExit::FileUnreadable,
                                  QStringLiteral("%1: cannot read: %2").arg(path, why));
}

// Exit FileInvalid: the file opened, but its content is no file of the expected kind.
CommandResult invalid(const QString &path, const QString &why)
{
    return CommandResult::failure(CtlExit::FileInvalid, QStringLiteral("%1: %2").arg(path, why));
}

// Gives the phrase that follows "line N:" in a message; Valid gives an empty string, and any
// status not listed in the switch falls through to the generic phrase after it.
QString recordProblem(HexRecord::Status status)
{
    switch (status) {
    case HexRecord::Valid: return {};
    case HexRecord::Truncated: return QStringLiteral("the record is shorter than its byte count");
    case HexRecord::TrailingText: return QStringLiteral("text after the record's checksum");
    case HexRecord::NotHex: return QStringLiteral("a character that is no hexadecimal digit");
    case HexRecord::BadAddressRecord: return QStringLiteral("an address record without exactly two bytes");
    case HexRecord::BadChecksum: return QStringLiteral("bad checksum");
    }
    return QStringLiteral("malformed record");
}

// Every record line of Intel HEX text whole; lines without ':' are skipped as the import does.
std::optional<CommandResult> checkHexText(const QString &path, const QByteArray &text)
{
    int lineNumber = 0;
    bool records = false;
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNumber;
        // Trimming drops the '\r' of CRLF files and any surrounding blanks, so such lines still
        // start with ':' and parse.
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(':'))
            continue;
        // Set by any line that starts with ':', so a file of only text or blank lines fails below
        // with no records.
        records = true;
        HexRecord record;
        // The colon is passed over, so parse starts at the byte count; the first bad record ends
        // the check.
        const HexRecord::Status status = record.parse(line.constData() + 1, line.size() - 1);
        if (status != HexRecord::Valid)
            return invalid(path, QStringLiteral("line %1: %2").arg(lineNumber).arg(recordProblem(status)));
    }
    if (!records)
        return invalid(path, QStringLiteral("no Intel HEX records"));
    return std::nullopt;
}

// Takes a file for verify or update: it must be a regular file that opens, and either decodes as a
// firmware file into HEX text or is plain HEX text, and that text must parse record by record.
std::optional<CommandResult> checkFirmware(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return unreadable(path, QFileInfo::exists(path) ? file.errorString()
                                                        : QStringLiteral("no such file"));
    // A firmware file is decoded in memory, so the size limit below applies only to plain HEX
    // files.
    if (isFirmwareFile(path)) {
        QByteArray hexText;
        QString problem;
        if (!FirmwareCodec::decode(file, hexText, &problem))
            return invalid(path, QStringLiteral("not an authentic firmware file (%1)").arg(problem));
        return checkHexText(path, hexText);
    }
    // Refused before readAll, so an oversized file is never read whole into memory.
    if (file.size() > MaxHexFileSize)
        return invalid(path, QStringLiteral("too large for an Intel HEX file of this device"));
    return checkHexText(path, file.readAll());
}

// Passes when the file opens, is no larger than SettingsFile::MaxFileSize, and readOver returns 0
// when reading it over an empty Record; any other return is reported as a wrong first line.
std::optional<CommandResult> checkSettingsFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return unreadable(path, QFileInfo::exists(path) ? file.errorString()
                                                        : QStringLiteral("no such file"));
    if (file.size() > SettingsFile::MaxFileSize)
        return invalid(path, QStringLiteral("too large for a settings file"));
    SettingsFile::Reading reading;
    if (SettingsFile::readOver(file, SettingsFile::Record{}, &reading) != 0)
        return invalid(path, QStringLiteral("not a settings file (its first line is not %1)")
                                 .arg(SettingsFile::Header));
    return std::nullopt;
}

std::optional<CommandResult> checkBootScreen(const QString &path)
{
    // readFile both opens and diagnoses the file; an open failure with no reason is reported as no
    // such file. Oversize, empty and binary content are tested in that order, so an oversized
    // binary file is named oversized.
    const BootScreen::Reading reading = BootScreen::readFile(path, {});
    if (!reading.opened || !QFileInfo(path).isFile())
        return unreadable(path, reading.error.isEmpty() ? QStringLiteral("no such file") : reading.error);
    const BootScreen::Diagnosis &d = reading.diagnosis;
    if (d.oversized)
        return invalid(path, QStringLiteral("not a boot screen file: larger than 64 KiB"));
    if (d.isEmpty())
        return invalid(path, QStringLiteral("not a boot screen file: empty"));
    if (d.looksBinary)
        return invalid(path, QStringLiteral("not a boot screen file: binary data, not lines of numbers"));
    return std::nullopt;
}

// Any refusal from canSaveFile gets exit OutputUnwritable, with the reason it gives.
std::optional<CommandResult> checkOutput(const QString &path)
{
    QString error;
    if (!canSaveFile(path, &error))
        return CommandResult::failure(CtlExit::OutputUnwritable,
                                      QStringLiteral("%1: cannot write: %2").arg(path, error));
    return std::nullopt;
}

// An EEPROM backup is plain Intel HEX; whether it fits the marker is known only once connected.
std::optional<CommandResult> checkBackupFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return unreadable(path, QFileInfo::exists(path) ? file.errorString()
                                                        : QStringLiteral("no such file"));
    // Refused by its path before any content is read; the message shows the name form that EEPROM
    // backups have.
    if (isFirmwareFile(path))
        return invalid(path, QStringLiteral("a firmware file, not an EEPROM backup (give "
                                            "marker-backup-...-eeprom.hex)"));
    if (file.size() > MaxHexFileSize)
        return invalid(path, QStringLiteral("too large for an EEPROM backup"));
    return checkHexText(path, file.readAll());
}

// A missing folder and an unwritable one both end with OutputUnwritable; writability is asked of a
// probe file name inside the folder.
std::optional<CommandResult> checkBackupFolder(const CtlRequest &request)
{
    const QString folder = backupFolder(request);
    if (!QFileInfo(folder).isDir())
        return CommandResult::failure(CtlExit::OutputUnwritable,
                                      QStringLiteral("%1: no such folder for the backups").arg(folder));
    return checkOutput(QDir(folder).filePath(QStringLiteral(".markerctl-backup-probe")));
}

std::optional<CommandResult> checkFiles(const CtlRequest &request)
{
    using Command = CtlRequest::Command;
    // Commands that take an input file check that file. SettingsGet checks its output only when
    // one is given, Read always checks its output, and Ports, Info and Erase have no file to
    // check.
    switch (request.command) {
    case Command::SettingsSet:
    case Command::SettingsDiff:
        return checkSettingsFile(request.file);
    case Command::BootScreen:
        return checkBootScreen(request.file);
    case Command::Verify:
    case Command::Update:
        return checkFirmware(request.file);
    case Command::Restore:
        return checkBackupFile(request.file);
    case Command::SettingsGet:
        return request.out.isEmpty() ? std::nullopt : checkOutput(request.out);
    case Command::Read:
        return checkOutput(request.out);
    case Command::Ports:
    case Command::Info:
    case Command::Erase:
        break;
    }
    return std::nullopt;
}

} // namespace

QString backupFolder(const CtlRequest &request)
{
    // An empty backupDir means the working directory current at the time of the call.
    return request.backupDir.isEmpty() ? QDir::currentPath() : request.backupDir;
}

std::optional<CommandResult> checkInputs(const CtlRequest &request)
{
    // File problems are reported before backup folder problems, so a request that has both names
    // the file.
    if (std::optional<CommandResult> problem = checkFiles(request))
        return problem;
    // A command that may replace the marker's EEPROM backs it up first: the folder must take
    // the backup before the marker is touched.
    if (writesEeprom(request.command))
        return checkBackupFolder(request);
    return std::nullopt;
}
