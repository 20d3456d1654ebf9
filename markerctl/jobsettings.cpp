/*
 * Implements the settings commands. Get lists every row of the settings table or saves the
 * settings to a file; change compares a settings file with the marker and, for set, writes the
 * difference. Rows come from MarkerSettingsTable, each row's entry indexes the EEPROM record, and
 * only the low byte of that entry is the setting. SettingsText turns values into text with units,
 * and each result carries both report lines and JSON details.
 */
#include "consoleperson.h"
#include "markerjob.h"
#include "settingsfileworkflow.h"
#include "settingstext.h"

#include <QJsonArray>
#include <QList>

#include <span>

using namespace MarkerSettingsTable;

namespace {

QString withUnit(const QString &value, const QString &unit)
{
    // "5" with "ms" gives "5 ms"; an empty unit leaves the value as it is.
    return unit.isEmpty() ? value : value + u' ' + unit;
}

QList<quint32> eepromRecord(const MemoryImage &image)
{
    // Copies EepromBytes values from the image's EEPROM, one per address, so row entries can index
    // the list directly.
    return QList<quint32>(image.eeprom(), image.eeprom() + MemoryImage::EepromBytes);
}

} // namespace

CommandResult MarkerJob::settingsGet()
{
    CommandResult result;
    // With an output file the settings are saved through the workflow and no rows are listed.
    if (!m_request.out.isEmpty()) {
        SettingsFileWorkflow &files = m_controller.settingsFiles();
        if (files.saveTo(m_request.out) != SettingsFileWorkflow::Outcome::Done) {
            // The workflow's box names the file and the system's reason.
            const QString why = m_person.lastProblem();
            return CommandResult::failure(CtlExit::OutputUnwritable,
                                          why.isEmpty() ? m_request.out + QStringLiteral(": cannot write")
                                                        : why);
        }
        result.details.insert(QStringLiteral("output"), m_request.out);
        result.message = QStringLiteral("settings written to ") + m_request.out;
        return result;
    }
    QJsonArray settings;
    Page page = Page::Config1;
    for (int r = 0; r < rows().size(); ++r) {
        const Row &row = rows().at(r);
        // A heading is printed for the first row and whenever the page changes, so a page that
        // comes back after another one gets a second heading.
        if (r == 0 || row.page != page) {
            page = row.page;
            result.report << SettingsText::pageName(page);
        }
        const QString value = SettingsText::value(row, m_settings.value(r));
        const QString unit = SettingsText::unit(row);
        // Labels are padded to 34 characters so the values line up in one column.
        result.report << QStringLiteral("  %1 %2")
                             .arg((SettingsText::label(r) + u':').leftJustified(34), withUnit(value, unit));
        settings.append(QJsonObject{{QStringLiteral("page"), SettingsText::pageName(row.page)},
                                    {QStringLiteral("control"), row.control},
                                    {QStringLiteral("label"), SettingsText::label(r)},
                                    {QStringLiteral("value"), value},
                                    {QStringLiteral("entry"), m_settings.value(r)},
                                    {QStringLiteral("unit"), unit}});
    }
    result.details.insert(QStringLiteral("settings"), settings);
    result.message = QStringLiteral("%1 settings read").arg(rows().size());
    return result;
}

CommandResult MarkerJob::settingsChange(bool write)
{
    // What the marker holds, as connect read it: the changes are counted against this.
    const QList<quint32> marker = eepromRecord(m_session.deviceImage());
    SettingsFileWorkflow &files = m_controller.settingsFiles();
    if (files.loadFrom(m_request.file) != SettingsFileWorkflow::Outcome::Done)
        return CommandResult::failure(CtlExit::FileInvalid,
                                      m_request.file + QStringLiteral(": not a settings file"));
    // The file checked and applied as the pages do it, rules included; what sync would write.
    QList<quint32> changed = marker;
    // captureRecord writes the settings now loaded from the file over a copy of the marker's
    // record, so any entry it leaves alone keeps the marker's byte and compares equal below.
    m_settings.captureRecord(std::span<quint32>(changed.data(), std::size_t(changed.size())));

    CommandResult result;
    // Values of the file that no setting could take, as the pages replaced them (named on
    // standard error when the file was read).
    QJsonArray replaced;
    for (const SettingsFile::Replaced &r : files.lastReading().replaced) {
        // indexOfEntry maps the EEPROM entry the reading names back to its row in the table.
        const int row = indexOfEntry(r.entry);
        replaced.append(QJsonObject{{QStringLiteral("line"), r.line},
                                    {QStringLiteral("page"), pageName(rows().at(row).page)},
                                    {QStringLiteral("label"), label(row)},
                                    {QStringLiteral("inFile"), r.inFile},
                                    {QStringLiteral("used"), qint64(r.used)}});
    }
    result.details.insert(QStringLiteral("replaced"), replaced);
    QJsonArray changes;
    for (int r = 0; r < rows().size(); ++r) {
        const Row &row = rows().at(r);
        // Only the low byte is compared: 0x1FF on the marker and 0x0FF after the capture count as
        // unchanged.
        const quint32 from = marker.at(row.entry) & 0xFF;
        const quint32 to = changed.at(row.entry) & 0xFF;
        if (from == to)
            continue;
        const QString unit = SettingsText::unit(row);
        const QString fromText = SettingsText::valueOfByte(row, from);
        const QString toText = SettingsText::valueOfByte(row, to);
        result.report << QStringLiteral("%1  %2: %3 -> %4")
                             .arg(SettingsText::pageName(row.page), SettingsText::label(r),
                                  withUnit(fromText, unit), withUnit(toText, unit));
        changes.append(QJsonObject{{QStringLiteral("page"), SettingsText::pageName(row.page)},
                                   {QStringLiteral("control"), row.control},
                                   {QStringLiteral("label"), SettingsText::label(r)},
                                   {QStringLiteral("from"), fromText},
                                   {QStringLiteral("to"), toText},
                                   {QStringLiteral("unit"), unit}});
    }
    result.details.insert(QStringLiteral("changes"), changes);
    if (changes.isEmpty())
        result.report << QStringLiteral("No settings differ.");

    bool written = false;
    // Set writes only when something differs; with nothing to change there is no sync, and the
    // message says nothing to change.
    if (write && !changes.isEmpty()) {
        if (std::optional<CommandResult> stopped = stopBefore(QStringLiteral("writing the settings")))
            return *stopped;
        const Result synced = m_connection.sync();
        // A failed backup means nothing was written, and it gets exit OutputUnwritable as the
        // other commands do.
        if (synced == Result::BackupFailed)
            return CommandResult::failure(
                CtlExit::OutputUnwritable,
                QStringLiteral("nothing was written: the backup of the marker's EEPROM failed: ")
                    + m_backup.error);
        // Added before the success check so the successful result names the backup too; the
        // failure below adds it on its own copy.
        addBackupDetails(result);
        if (synced != Result::Success) {
            CommandResult failed = fromWorkflow(synced, QStringLiteral("writing the settings failed"));
            addBackupDetails(failed);
            return failed;
        }
        written = true;
    }
    result.details.insert(QStringLiteral("written"), written);
    // Set reports how many settings changed, or that there was nothing to change; diff reports how
    // many settings differ.
    result.message = write ? (written ? QStringLiteral("%1 settings changed").arg(changes.size())
                                      : QStringLiteral("nothing to change"))
                           : QStringLiteral("%1 settings differ").arg(changes.size());
    // A script asks diff whether anything differs, as it asks diff(1).
    if (!write && !changes.isEmpty())
        result.exit = CtlExit::SettingsDiffer;
    return result;
}
