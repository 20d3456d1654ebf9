#include "heximportstep.h"

#include "firmwareentry.h"
#include "hexfilereader.h"
#include "importedimage.h"
#include "personinterface.h"
#include "recentfiles.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcHexImport, "tessary.import")

namespace {

const QString ConfigBitsWarning = QStringLiteral(
    "This HEX file does not contain config bit settings.\n\nThe device and bootloader may stop "
    "functioning if config bits are changed. When the bootloader becomes inoperable, restoring "
    "the device will not be possible without traditional chip programming tools.\n\nWould you "
    "like to disable the \"Write Config Bits\" option now?");

const QString JumpSequenceMissing = QStringLiteral(
    "The first four instructions do not appear to contain a valid\ninstruction sequence for "
    "bootloader compatibility.\n\nPlease modify your firmware to start by jumping to your main "
    "code:\n \tMOVLW\tHIGH(MainApplication)\n \tMOVWF\tPCLATH\n \tGOTO\tMainApplication\n "
    "MainApplication:\n \t(...)\n\nWithout the jump sequence, the bootloader firmware will not "
    "be able\nto execute your application firmware.");

const QString GotoMissing = QStringLiteral(
    "The first instruction does not appear to be a GOTO instruction.\n\nPlease modify your "
    "firmware to have a GOTO as the first instruction\nat address 0. Without the GOTO, "
    "bootloader firmware will not be able\nto execute your application firmware.");

} // namespace

Result HexImportStep::importHexFile(const QString &fileName)
{
    const MarkerSession::BusyGuard busy = m_session.holdBusy();
    if (!busy)
        return Result::SessionBusy;
    return importHexFile(busy, fileName, Origin::PersonsFile);
}

Result HexImportStep::importHexFile(const MarkerSession::BusyGuard &hold, const QString &fileName,
                                    Origin origin, const QString &shownName)
{
    Q_UNUSED(hold);
    PersonInterface &person = m_session.person();
    const QString name = shownName.isEmpty() ? fileName : shownName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        person.status(QStringLiteral("Could not open file: ") + QDir::toNativeSeparators(name)
                      + QStringLiteral(" (") + file.errorString() + u')');
        return Result::FileUnreadable;
    }
    // The file goes into an image of its own: the device image changes only once the whole
    // file was taken, so a refused file leaves nothing of itself behind.
    MemoryImage imported(&m_session.profile());
    HexFileReader reader;
    const int result = reader.importFrom(file, name, imported, m_session.profile());
    if (result != HexFileReader::Success) {
        person.status(QStringLiteral("Failed to import: ") + reader.errorText());
        person.warning(QStringLiteral("Failed to import"), reader.errorText());
        return Result::ImportFailed;
    }
    ImportedImage facts;
    if (completeImportedImage(m_session, reader, imported, name, &facts) != Result::Success)
        return Result::ImportFailed;

    if (m_session.writeOptions().writeConfig && !reader.hasConfig())
        offerToDropConfigWrite();
    if (origin == Origin::PersonsFile)
        rememberFile(fileName);
    if (!prepareFirmwareEntry(m_session, imported, name))
        return Result::ImportFailed;
    m_session.deviceImage() = imported;
    m_session.setImageGivesSettings(facts.givesSettings);
    if (origin == Origin::PersonsFile && m_imported)
        m_imported(fileName);
    return Result::Success;
}

void HexImportStep::offerToDropConfigWrite()
{
    const PersonInterface::Button answer = m_session.person().ask(
        {PersonInterface::Icon::Warning, QStringLiteral("Warning!"), ConfigBitsWarning, {},
         PersonInterface::Yes | PersonInterface::No, PersonInterface::Yes});
    if (answer == PersonInterface::Yes)
        m_session.writeOptions().writeConfig = false;
}

void HexImportStep::rememberFile(const QString &fileName)
{
    m_fileName = fileName;
    if (m_store) {
        RecentFiles::remember(*m_store, fileName);
        return;
    }
    QSettings store;
    RecentFiles::remember(store, fileName);
}

bool prepareFirmwareEntry(MarkerSession &session, MemoryImage &image, const QString &name)
{
    const DeviceProfile &profile = session.profile();
    PersonInterface &person = session.person();
    // The firmware's entry is what the bootloader starts it through, and what connect reads
    // to tell complete firmware from none: a file that would leave it blank is refused.
    const auto refuseBlankEntry = [&] {
        const MemoryRange entry = FirmwareEntry::writeBlock(profile);
        const QString why = QStringLiteral("%1 gives nothing for the firmware's entry [%2 - %3): "
                                           "the bootloader could not start it.")
                                .arg(QDir::toNativeSeparators(name),
                                     QString::number(entry.start, 16).toUpper(),
                                     QString::number(entry.end, 16).toUpper());
        qCWarning(lcHexImport, "%s", qPrintable(why));
        person.status(QStringLiteral("Failed to import: ") + why);
        return false;
    };
    // A device whose start-up does not pass through address 0 (or one without a bootloader
    // address) has no reset vector to judge or move; its entry is its own data.
    if (!profile.remapsResetVector())
        return FirmwareEntry::writeBlock(profile).isEmpty() || FirmwareEntry::holdsEntry(image, profile)
            || refuseBlankEntry();
    if (!profile.resetVectorJumpsToBootloader(image.program())
        && !profile.hasValidResetVector(image.program())) {
        // Without a jump at address 0 nothing could be moved below the bootloader: the entry
        // would stay blank and the marker would hold a firmware that never starts.
        person.warning(QStringLiteral("Invalid Reset Vector"),
                       profile.family == DeviceFamily::Family14 ? JumpSequenceMissing : GotoMissing);
        const MemoryRange entry = FirmwareEntry::writeBlock(profile);
        person.status(QStringLiteral("Failed to import: %1 has no jump at address 0; the "
                                     "firmware's entry at %2 would stay blank.")
                          .arg(QDir::toNativeSeparators(name),
                               QString::number(entry.isEmpty() ? profile.startBootloader : entry.start,
                                               16).toUpper()));
        return false;
    }
    QString problem;
    if (profile.remapResetVector(image, &problem))
        return FirmwareEntry::writeBlock(profile).isEmpty() || FirmwareEntry::holdsEntry(image, profile)
            || refuseBlankEntry();
    // Moving the application's start over its own code would leave a firmware that never
    // runs; nothing is written instead.
    qCWarning(lcHexImport, "%s", qPrintable(problem));
    person.status(QStringLiteral("Failed to import: ") + problem);
    person.warning(QStringLiteral("Reset Vector Not Moved"), problem);
    return false;
}
