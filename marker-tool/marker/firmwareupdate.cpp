#include "firmwareupdate.h"

#include "connectionworkflow.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "dialogfolder.h"
#include "firmwarecodec.h"
#include "firmwarefileimport.h"
#include "firmwareentry.h"
#include "heximportstep.h"
#include "imageslots.h"
#include "personinterface.h"
#include "supportsite.h"
#include "result.h"

#include <QList>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <span>

Q_LOGGING_CATEGORY(lcUpdate, "tessary.update")

namespace {

const QString FlashError1 =
    QStringLiteral("Flash Error 1, Please reconnect Tessary to PC and try again.");
const QString FlashError2 =
    QStringLiteral("Flash Error 2, Please reconnect Tessary to PC and try again.");
const QString NoAnswerAfterReset =
    QStringLiteral("firmware written and verified; the marker did not answer after its reset: "
                   "connect again to check");

} // namespace

FirmwareUpdate::FirmwareUpdate(MarkerSession &session, ConnectionWorkflow &connection,
                               HexImportStep &import)
    : m_session(session), m_connection(connection), m_import(import)
{
}

Result FirmwareUpdate::updateFirmware()
{
    return updateFirmware(QString());
}

Result FirmwareUpdate::updateFirmware(const QString &firmwareFile)
{
    Outcome outcome;
    {
        const MarkerSession::BusyGuard busy = m_session.holdBusy();
        if (!busy)
            return Result::SessionBusy;
        outcome = decodeAndImport(busy, firmwareFile);
        m_lastFailedOnFile = outcome == Outcome::Failed;
        if (outcome == Outcome::Written)
            outcome = writeToMarker(nullptr);
    }
    // The connect holds the session itself: it runs after the hold is released.
    return finish(outcome);
}

Result FirmwareUpdate::runAction()
{
    const Result result = updateFirmware();
    if (result == Result::UpdateFailed && !m_lastFailedOnFile)
        m_connection.enterDisconnectedState();
    return result;
}

Result FirmwareUpdate::writeImage(const MemoryImage *previous)
{
    Outcome outcome;
    {
        const MarkerSession::BusyGuard busy = m_session.holdBusy();
        if (!busy)
            return Result::SessionBusy;
        outcome = writeToMarker(previous);
    }
    return finish(outcome);
}

bool FirmwareUpdate::confirmDefaultSettings()
{
    const PersonInterface::Button answer = m_session.person().ask(
        {PersonInterface::Icon::Question, QStringLiteral("Default Settings..."),
         QStringLiteral("Choosing to flash new firmware with defaults will\ncause a loss of you "
                        "current settings"),
         m_defaultSettingsNote, PersonInterface::Yes | PersonInterface::No, PersonInterface::Yes});
    return answer == PersonInterface::Yes;
}

QString FirmwareUpdate::windowDefaultSettingsNote()
{
    return QStringLiteral("Would you like to continue?\n(Change this option in the\n"
                          "Program->Settings window)");
}

FirmwareUpdate::Outcome FirmwareUpdate::decodeAndImport(const MarkerSession::BusyGuard &hold,
                                                        QString firmwareFile)
{
    PersonInterface &person = m_session.person();
    if (firmwareFile.isEmpty()) {
        firmwareFile = person.openFileName(
            QStringLiteral("Open Tessary Firmware File"),
            dialogStartFolder() + u'/',
            QStringLiteral(" (*.tff)"));
    }
    if (firmwareFile.isEmpty()) {
        person.status(QStringLiteral("No file was chosen, flash canceled"));
        return Outcome::Cancelled;
    }

    // The plain HEX text lives only in a folder of our own, gone when this returns on any
    // path; no watcher ever sees it.
    const QTemporaryDir workFolder;
    if (!workFolderReady(person, workFolder))
        return Outcome::Failed;
    const QString workingFile = workFolder.filePath(QStringLiteral("updateFile.tff"));
    if (!decodeFirmwareFile(person, firmwareFile, workingFile))
        return Outcome::Failed;
    if (m_import.importHexFile(hold, workingFile, HexImportStep::Origin::WorkingFile, firmwareFile)
        != Result::Success)
        return Outcome::Failed;
    return Outcome::Written;
}

FirmwareUpdate::Outcome FirmwareUpdate::writeToMarker(const MemoryImage *previous)
{
    PersonInterface &person = m_session.person();
    const DeviceProfile &p = m_session.profile();
    m_entryErased = false;
    // Read only now: the import may have turned Write Config off.
    const WriteOptions options = m_session.writeOptions();
    // The EEPROM is written only where the file gives settings; a file without them leaves
    // the marker's settings and boot screen as they are, and the person is told so.
    const bool writeSettings = options.writeEeprom && p.hasEeprom() && m_session.imageGivesSettings();
    if (options.writeEeprom && p.hasEeprom() && !m_session.imageGivesSettings())
        person.information(QStringLiteral("Settings Kept"),
                           QStringLiteral("This firmware file holds no settings: the marker "
                                          "keeps its own settings and boot screen."));
    if (writeSettings && !confirmDefaultSettings()) {
        person.status(person.lastQuestionAnswered()
                          ? QStringLiteral("Flash canceled by user")
                          : QStringLiteral("Flash not started: nobody answered \"Default "
                                           "Settings...\", so nothing was written"));
        return Outcome::Cancelled;
    }
    // What the marker holds is saved before anything is erased, so that a failed backup
    // leaves the marker untouched.
    if (writeSettings && !m_session.backUpEeprom())
        return Outcome::BackupFailed;

    Result result = Result::Success;
    if (options.writeConfig && p.configSeparate()) {
        m_session.setActivity(QStringLiteral("Writing configuration"));
        const MemoryImage &image = m_session.deviceImage();
        result = m_session.writer().writeConfig(
            std::span<const quint32>(image.config(), std::size_t(MemoryImage::ConfigSlots)));
    }
    if (result == Result::Success && options.writeConfig && !options.writeFlash
        && p.configInFlash())
        result = updateConfigPage(previous);
    if (result != Result::Success || !options.writeFlash) {
        person.status(FlashError1);
        return Outcome::Failed;
    }

    // Without Write Config the configuration page at the top of program memory stays as the
    // marker has it.
    quint32 end = p.endFlash;
    if (!options.writeConfig && p.configInFlash())
        end -= p.eraseBlockSize;
    if (m_programWrite == ProgramWrite::ChangedBlocks && !previous) {
        m_changedBlocks = {};
        result = writeChangedBlocks(m_session, m_session.deviceImage(), p.startFlash, end,
                                    &m_changedBlocks);
        m_entryErased = m_changedBlocks.entryErased;
    } else {
        result = writeAndVerify(p.startFlash, end, previous);
    }
    // The EEPROM only after program memory is known good: an update never stops between them.
    if (result == Result::Success && writeSettings)
        result = writeEepromDefaults();
    if (result != Result::Success) {
        // A verify that still finds differences after its repairs is no line fault.
        person.status(result == Result::BadChecksum ? programMismatchText(MaxRepairRounds)
                                                    : FlashError2);
        if (m_entryErased) {
            // The entry is written last: a write that stopped before it leaves no complete
            // firmware, and the person must not take the marker for one that runs.
            person.status(FirmwareEntry::incompleteText());
            person.critical(QStringLiteral("No Complete Firmware"), FirmwareEntry::incompleteText());
        }
        return Outcome::Failed;
    }
    person.status(QStringLiteral("Flash successful"));
    return Outcome::Written;
}

Result FirmwareUpdate::finish(Outcome outcome)
{
    m_lastCancelled = outcome == Outcome::Cancelled;
    switch (outcome) {
    case Outcome::Cancelled: return Result::Success;
    case Outcome::Failed: return Result::UpdateFailed;
    case Outcome::BackupFailed: return Result::BackupFailed;
    case Outcome::Written:
        break;
    }
    PersonInterface &person = m_session.person();
    person.information(
        QStringLiteral("Reconnecting..."),
        QStringLiteral("Flash is complete\nTessary will now automatically reset connection"));
    if (m_connection.connect() == Result::Success && m_connection.state().connected)
        return Result::Success;
    // Written and verified, but nothing the marker runs now was read: no success.
    person.status(NoAnswerAfterReset);
    person.warning(QStringLiteral("Marker Not Answering"), NoAnswerAfterReset);
    return Result::NoAnswerAfterReset;
}

Result FirmwareUpdate::writeAndVerify(quint32 start, quint32 end, const MemoryImage *previous)
{
    const DeviceProfile &p = m_session.profile();
    const MemoryImage &image = m_session.deviceImage();
    const MemoryRange entry = FirmwareEntry::writeBlock(p);
    const MemoryRange entryBlock = FirmwareEntry::eraseBlock(p);
    if (entry.isEmpty() || entryBlock.start < start || entryBlock.end > end)
        return writeAndVerifyImage(image, start, end, previous);

    if (previous) {
        // A write of only what changed that finds nothing changed writes nothing, the entry
        // included.
        MemoryRangeList eraseList, writeList;
        WritePlanner(p, m_session.writeOptions())
            .planWrite(eraseList, writeList, start, end, image, previous);
        if (eraseList.isEmpty() && writeList.isEmpty())
            return Result::Success;
    }
    // The entry's erase block goes first: from here until the entry is written last, the
    // marker holds no complete firmware, and a connect says so.
    m_session.setActivity(QStringLiteral("Erasing the firmware's entry"));
    const quint64 writesBefore = m_session.link().writesSent();
    Result result = m_session.writer().eraseRange(entryBlock.start, entryBlock.end, &image);
    // An erase that failed before anything went out (the port already gone) left the entry.
    m_entryErased = result == Result::Success || m_session.link().writesSent() != writesBefore;
    if (result != Result::Success)
        return result;
    // Everything but the entry; the entry's erase block counts as changed, so all of its data
    // is written again.
    const MemoryImage held = FirmwareEntry::withoutEntry(image, p);
    std::optional<MemoryImage> previousHeld;
    if (previous) {
        previousHeld.emplace(*previous);
        for (quint32 a = entryBlock.start; a < entryBlock.end; a = p.nextWordAddress(a))
            previousHeld->setProgramWord(p.wordIndex(a), p.blankValue);
    }
    result = writeAndVerifyImage(held, start, end, previousHeld ? &*previousHeld : nullptr);
    if (result != Result::Success)
        return result;
    return FirmwareEntry::commit(m_session, image);
}

Result FirmwareUpdate::writeAndVerifyImage(const MemoryImage &image, quint32 start, quint32 end,
                                           const MemoryImage *previous)
{
    DeviceWriter &writer = m_session.writer();
    DeviceVerifier &verifier = m_session.verifier();
    m_session.setActivity(QStringLiteral("Writing program memory"));
    // A full write clears the blocks the new firmware leaves blank as well: the old
    // firmware's data there would otherwise fail the first verify every time, costing a
    // repair round. Blank blocks erase for a few bytes each on the line.
    Result result =
        writer.writeFlash(image, start, end, previous, WritePlanner::BlankBlocks::Erase);
    if (result != Result::Success)
        return result;
    for (int round = 0;; ++round) {
        m_session.setActivity(QStringLiteral("Verifying program memory"));
        result = verifier.verify(image, start, end);
        // An aborted verify or a failed exchange judged nothing: that is no success.
        if (result != Result::BadChecksum || round == MaxRepairRounds)
            return result;
        // The lists belong to the verifier, which empties them on its next run.
        const MemoryRangeList eraseNeeded = verifier.eraseNeeded;
        const MemoryRangeList rewriteNeeded = verifier.rewriteNeeded;
        qCInfo(lcUpdate, "Verify found %lld blocks to erase and %lld to write again.",
               qlonglong(eraseNeeded.size()), qlonglong(rewriteNeeded.size()));
        m_session.setActivity(QStringLiteral("Repairing program memory"),
                              QStringLiteral("Erasing the blocks to repair"));
        result = writer.repair(image, eraseNeeded, rewriteNeeded);
        if (result != Result::Success)
            return result;
    }
}

Result FirmwareUpdate::updateConfigPage(const MemoryImage *previous)
{
    const DeviceProfile &p = m_session.profile();
    const quint32 page = p.endFlash - p.eraseBlockSize;
    // The page's application words below the configuration are the marker's own: they are
    // read first so that writing the page puts them back unchanged.
    m_session.setActivity(QStringLiteral("Reading the configuration page"));
    const Result result = m_session.reader().readFlash(
        ImageSlots::program(m_session.deviceImage(), page), page, p.startConfig);
    if (result != Result::Success)
        return result;
    return writeAndVerify(page, p.endFlash, previous);
}

Result FirmwareUpdate::writeEepromDefaults()
{
    const DeviceProfile &p = m_session.profile();
    const MemoryImage &image = m_session.deviceImage();
    const quint32 size =
        std::min(p.endEeprom - p.startEeprom, quint32(MemoryImage::EepromBytes));
    const std::span<const quint32> entries(image.eeprom(), std::size_t(MemoryImage::EepromBytes));
    // What the marker holds already is not written again: an update to the firmware it has
    // costs nothing here. The tool's picture of its EEPROM is sound while connected: it was
    // read at connect, each write since was read back, and a write that failed ended the
    // connection.
    const MemoryRangeList runs = changedEepromRuns(entries.first(size), m_session.markerEeprom());
    qCInfo(lcUpdate, "Default settings: %lld runs of EEPROM differ from the marker's.",
           qlonglong(runs.size()));
    m_session.setActivity(QStringLiteral("Writing the default settings"));
    for (const MemoryRange &run : runs) {
        const Result result =
            m_session.writer().writeEeprom(entries, p.startEeprom + run.start, p.startEeprom + run.end);
        if (result != Result::Success)
            return result;
    }
    // The settings are the marker's behaviour: they count as written once read back.
    m_session.setActivity(QStringLiteral("Checking the default settings"));
    for (const MemoryRange &run : runs) {
        QList<quint32> readBack(qsizetype(run.size()), 0);
        const Result result = m_session.reader().readEeprom(
            std::span<quint32>(readBack.data(), std::size_t(readBack.size())),
            p.startEeprom + run.start, p.startEeprom + run.end);
        if (result != Result::Success)
            return result;
        for (qsizetype i = 0; i < readBack.size(); ++i) {
            const quint32 written = entries[run.start + std::size_t(i)] & 0xFF;
            if ((readBack[i] & 0xFF) != written) {
                qCWarning(lcUpdate, "EEPROM offset %lld reads back 0x%02X, 0x%02X was written.",
                          qlonglong(run.start + i), unsigned(readBack[i] & 0xFF), unsigned(written));
                return Result::BadChecksum;
            }
        }
        m_session.noteEepromWritten(run.start, entries.subspan(run.start, run.size()));
    }
    return Result::Success;
}

MemoryRangeList FirmwareUpdate::changedEepromRuns(std::span<const quint32> entries,
                                                  const QByteArray &marker)
{
    const quint32 size = quint32(entries.size());
    // Nothing known of the marker's EEPROM: all of it.
    if (marker.size() < qsizetype(size))
        return size ? MemoryRangeList{{0, size}} : MemoryRangeList{};
    MemoryRangeList runs;
    for (quint32 i = 0; i < size; ++i) {
        if ((entries[i] & 0xFF) == quint8(marker.at(i)))
            continue;
        // A gap this short costs less on the line than the request a new run needs.
        if (!runs.isEmpty() && i - runs.last().end <= EepromRunJoinBytes)
            runs.last().end = i + 1;
        else
            runs.append({i, i + 1});
    }
    return runs;
}
