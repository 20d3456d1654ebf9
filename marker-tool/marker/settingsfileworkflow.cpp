#include "settingsfileworkflow.h"

#include "markersettingsmodel.h"
#include "personinterface.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

SettingsFileWorkflow::SettingsFileWorkflow(PersonInterface &person, MarkerSettingsModel &settings)
    : m_person(person), m_settings(settings)
{
}

SettingsFileWorkflow::Outcome SettingsFileWorkflow::save()
{
    const QString path = m_person.saveFileName(QStringLiteral("Save File"),
                                               documentsFolder() + QStringLiteral("/untitled.txt"),
                                               QStringLiteral("Settings Files(*.txt)"));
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
                                               documentsFolder() + u'/',
                                               QStringLiteral("Settings Files (*.txt)"));
    if (path.isEmpty())
        return Outcome::Cancelled;
    return loadFrom(path);
}

SettingsFileWorkflow::Outcome SettingsFileWorkflow::loadFrom(const QString &path)
{
    // A file that stops early leaves the pages' own values in place on the first load, not
    // zeros that the checks would turn into replacements.
    if (!m_recordFilled) {
        m_settings.captureRecord(m_record);
        m_recordFilled = true;
    }
    if (SettingsFile(m_person).read(path, m_record) != 0) {
        m_person.critical(QStringLiteral("Settings file could not be loaded..."),
                          QStringLiteral("Please pick a compatable Tessary settings file and try "
                                         "again"));
        m_person.status(QStringLiteral("Settings Not Loaded, Please pick a compatable Tessary "
                                       "settings file and try again"));
        return Outcome::Failed;
    }
    SettingsFile::sanitize(m_record);
    m_settings.applyRecord(m_record);
    return Outcome::Done;
}
