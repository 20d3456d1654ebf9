/*
 * Saves the pages to a settings file and loads one back over them. save and load ask the person
 * for a path through file dialogs opened at dialogStartFolder(), then hand it to saveTo or
 * loadFrom, which callers that already know the path use directly. saveTo captures the model into
 * a record and writes it whole. loadFrom captures the pages first so the file is laid over them,
 * applies the resulting record, and then names every replaced value and missing line in one
 * warning. m_lastReading is cleared before each read and set only after a read that succeeds.
 */
#include "settingsfileworkflow.h"

#include "dialogfolder.h"
#include "markersettingsmodel.h"
#include "personinterface.h"
#include "settingstable.h"

#include <QDir>

SettingsFileWorkflow::SettingsFileWorkflow(PersonInterface &person, MarkerSettingsModel &settings)
    : m_person(person), m_settings(settings)
{
}

SettingsFileWorkflow::Outcome SettingsFileWorkflow::save()
{
    const QString path = m_person.saveFileName(QStringLiteral("Save File"),
                                               dialogStartFolder() + QStringLiteral("/untitled.txt"),
                                               QStringLiteral("Settings Files(*.txt)"));
    // An empty path means the dialog was cancelled: nothing is written and no status text is
    // shown.
    if (path.isEmpty())
        return Outcome::Cancelled;
    return saveTo(path);
}

SettingsFileWorkflow::Outcome SettingsFileWorkflow::saveTo(const QString &path)
{
    SettingsFile::Record record{};
    m_settings.captureRecord(record);
    record[0] = SettingsFile::Header;
    QString error;
    if (!SettingsFile::write(path, record, &error)) {
        // A save that did not happen must not look like one that did.
        m_person.status(QStringLiteral("Settings not saved"));
        m_person.critical(QStringLiteral("Settings not saved"),
                          QStringLiteral("The settings could not be written to %1: %2. A file "
                                         "that was there before is unchanged.")
                              .arg(QDir::toNativeSeparators(path), error));
        return Outcome::Failed;
    }
    m_person.status(QStringLiteral("Settings saved"));
    return Outcome::Done;
}

SettingsFileWorkflow::Outcome SettingsFileWorkflow::load()
{
    const QString path = m_person.openFileName(QStringLiteral("Open User Settings File"),
                                               dialogStartFolder() + u'/',
                                               QStringLiteral("Settings Files (*.txt)"));
    if (path.isEmpty())
        return Outcome::Cancelled;
    return loadFrom(path);
}

SettingsFileWorkflow::Outcome SettingsFileWorkflow::loadFrom(const QString &path)
{
    // The file is laid over what the pages show: a file that stops early leaves the pages'
    // own values in place.
    SettingsFile::Record pages{};
    m_settings.captureRecord(pages);
    SettingsFile::Reading reading;
    // Cleared before reading so that a failed load leaves lastReading() empty instead of still
    // holding the previous load's result.
    m_lastReading = {};
    // A SettingsFile made on the spot is enough, since it holds only the person for its "Settings
    // File Loaded" status text.
    if (SettingsFile(m_person).read(path, pages, &reading) != 0) {
        m_person.critical(QStringLiteral("Settings file could not be loaded..."),
                          QStringLiteral("Please pick a compatable Tessary settings file and try "
                                         "again"));
        m_person.status(QStringLiteral("Settings Not Loaded, Please pick a compatable Tessary "
                                       "settings file and try again"));
        return Outcome::Failed;
    }
    m_lastReading = reading;
    m_settings.applyPersonRecord(reading.record);
    nameReplacedValues(path, reading);
    return Outcome::Done;
}

QStringList SettingsFileWorkflow::replacedLines(const SettingsFile::Reading &reading)
{
    using namespace MarkerSettingsTable;
    QStringList lines;
    for (const SettingsFile::Replaced &r : reading.replaced) {
        // Never -1 here: readOver lists a Replaced only for entries that have a row and skips the
        // others.
        const int row = indexOfEntry(r.entry);
        const QString setting = pageName(rows().at(row).page) + u' ' + label(row);
        const QString inFile = r.inFile.isEmpty() ? QStringLiteral("(empty)") : r.inFile;
        lines << QStringLiteral("line %1 (%2): %3 -> %4").arg(r.line).arg(setting, inFile).arg(r.used);
    }
    if (!reading.missingLines.isEmpty()) {
        QStringList numbers;
        for (int line : reading.missingLines)
            numbers << QString::number(line);
        lines << QStringLiteral("lines %1 are missing: those settings keep the values shown")
                     .arg(numbers.join(QStringLiteral(", ")));
    }
    return lines;
}

void SettingsFileWorkflow::nameReplacedValues(const QString &path,
                                              const SettingsFile::Reading &reading)
{
    const QStringList lines = replacedLines(reading);
    // A file with nothing replaced and nothing missing gets no box.
    if (lines.isEmpty())
        return;
    // Every value the pages took other than the file's own is named, in one message.
    m_person.warning(QStringLiteral("Settings Replaced"),
                     QStringLiteral("%1 holds values the settings cannot take; these were "
                                    "used instead:\n")
                             .arg(QDir::toNativeSeparators(path))
                         + lines.join(u'\n'));
}
