/*
 * Reading, erasing and verifying the device's memories, each on the session the actions share.
 * Every action first takes the session's busy hold and returns SessionBusy without touching the
 * marker when it is already held. The session's profile sets which regions exist. Its reader,
 * writer and verifier carry out the transfers, and the person's status line receives the outcome
 * with timings from the link clock. Verify compares the device image (what was meant to be
 * written) with the read-back image, either by reading program memory back in full or by a CRC
 * check followed by a read-back of only the failing blocks.
 */
#include "deviceactions.h"

#include "bootlink.h"
#include "deviceprofile.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "firmwareentry.h"
#include "imageslots.h"
#include "linkclock.h"
#include "markersession.h"
#include "memoryimage.h"
#include "opstext.h"
#include "personinterface.h"
#include "result.h"
#include "writeplanner.h"

#include <algorithm>

namespace {


// Seconds as a text stream prints a double by default: up to six significant digits.
QString seconds(qint64 ms)
{
    // Example: 1234 ms gives "1.234", and 1234567 ms gives "1234.57", because the precision counts
    // significant digits rather than decimals.
    return QString::number(double(ms) / 1000.0, 'g', 6);
}

// Each configuration slot packs two bytes: an even offset from startConfig takes the low byte and
// an odd one the high byte. For example, startConfig + 3 gives offset 3, slot 1, high byte. The
// address must not lie below startConfig, or the unsigned offset wraps.
quint32 configByte(const MemoryImage &image, const DeviceProfile &p, quint32 address)
{
    const quint32 offset = address - p.startConfig;
    const quint32 slot = image.configSlot(offset / 2);
    return (offset % 2 ? slot >> 8 : slot) & 0xFF;
}

} // namespace

// Each later read runs only when every earlier one succeeded, so the first failure stops the
// sequence. Configuration is read on its own only when the family does not keep it in program
// memory and the profile has a separate area.
Result DeviceActions::readDevice()
{
    const MarkerSession::BusyGuard busy = m_session.holdBusy();
    if (!busy)
        return Result::SessionBusy;
    const DeviceProfile &p = m_session.profile();
    MemoryImage &deviceImage = m_session.deviceImage();
    DeviceReader &reader = m_session.reader();
    LinkTimer timer(m_session.link().clock());
    m_session.setActivity(QStringLiteral("Reading program memory"));
    Result result =
        reader.readFlash(ImageSlots::program(deviceImage, p.startFlash), p.startFlash, p.endFlash);
    const qint64 flashMs = timer.elapsedMs();

    // -1 marks a step that did not run, so the status text leaves it out; the text lists EEPROM
    // before Config although Config is read first.
    qint64 configMs = -1;
    if (result == Result::Success && !familyTraits(p.family).configInProgramMemory
        && p.configSeparate()) {
        timer.restart();
        m_session.setActivity(QStringLiteral("Reading configuration"));
        result = reader.readConfig(ImageSlots::config(deviceImage, p.startConfig), p.startConfig,
                                   p.endConfig);
        configMs = timer.elapsedMs();
    }
    qint64 eepromMs = -1;
    if (result == Result::Success && p.hasEeprom()) {
        timer.restart();
        m_session.setActivity(QStringLiteral("Reading EEPROM"));
        result = reader.readEeprom(ImageSlots::eeprom(deviceImage, p.startEeprom), p.startEeprom,
                                   p.endEeprom);
        eepromMs = timer.elapsedMs();
    }

    if (result == Result::Success) {
        QString text = QStringLiteral("Read complete (FLASH ") + seconds(flashMs) + u's';
        if (eepromMs >= 0)
            text += QStringLiteral(", EEPROM ") + seconds(eepromMs) + u's';
        if (configMs >= 0)
            text += QStringLiteral(", Config ") + seconds(configMs) + u's';
        m_session.person().status(text + u')');
    }
    // Any failing read turns into ReadFailed, and no status text is set here for it.
    return result == Result::Success ? Result::Success : Result::ReadFailed;
}

Result DeviceActions::eraseDevice()
{
    LinkTimer timer(m_session.link().clock());
    const MarkerSession::BusyGuard busy = m_session.holdBusy();
    if (!busy)
        return Result::SessionBusy;
    const WriteOptions &options = m_session.writeOptions();
    if (options.writeFlash) {
        const WritePlanner planner(m_session.profile(), options);
        MemoryRangeList eraseList;
        // With Write Config on, a configuration that the device image holds goes too (it is about
        // to be written); otherwise the configuration in program memory stays.
        planner.planErase(eraseList, &m_session.deviceImage());
        // The firmware's entry goes first: an erase stopped anywhere leaves a marker that
        // connect sees as holding no complete firmware.
        const MemoryRange entryBlock = FirmwareEntry::eraseBlock(m_session.profile());
        // The entry block is moved to the front only when it is non-empty and lies wholly inside
        // one planned range; otherwise the planned order stands.
        if (std::any_of(eraseList.cbegin(), eraseList.cend(), [&entryBlock](const MemoryRange &r) {
                return !entryBlock.isEmpty() && r.start <= entryBlock.start
                    && entryBlock.end <= r.end;
            }))
            eraseList = FirmwareEntry::blockFirst(eraseList, entryBlock);
        m_session.setActivity(QStringLiteral("Erasing program memory"));
        for (const MemoryRange &r : std::as_const(eraseList)) {
            // The first range that fails ends the erase with EraseFailed; ranges already erased
            // stay erased and no completion text is shown.
            if (m_session.writer().eraseRange(r.start, r.end, &m_session.deviceImage())
                != Result::Success)
                return Result::EraseFailed;
        }
    }
    // The completion text appears even when writeFlash is off and nothing was erased.
    m_session.person().status(QStringLiteral("Erase device complete (") + seconds(timer.elapsedMs())
                              + QStringLiteral("s)"));
    // An erase takes the firmware with it: nothing may call the marker fine from here on.
    if (options.writeFlash)
        m_session.person().status(FirmwareEntry::incompleteText());
    return Result::Success;
}

// Walks word addresses in [start, end), skips the bootloader region and counts the words that
// differ. firstFailure is left at start when nothing differs, and an abort ends the walk with a
// partial count.
int DeviceActions::compareProgram(quint32 start, quint32 end, quint32 &firstFailure) const
{
    const DeviceProfile &p = m_session.profile();
    const MemoryImage &deviceImage = m_session.deviceImage();
    const MemoryImage &readBack = m_session.readBackImage();
    const AbortToken &abort = m_session.abortToken();
    // Nothing is written or verified in the bootloader's erase blocks, so nothing there counts.
    MemoryRange bootloader = p.protectedRegion();
    // The protected region wins; the profile's bootloader bounds serve only when it is empty.
    if (bootloader.isEmpty())
        bootloader = {p.startBootloader, p.endBootloader};
    int differences = 0;
    firstFailure = start;
    for (quint32 a = start; a < end && !abort.requested(); a = p.nextWordAddress(a)) {
        if (bootloader.contains(a))
            continue;
        const quint32 index = p.wordIndex(a);
        // Only the bits in blankValue count. For example, with blankValue 0x3FFF the words 0x3FFF
        // and 0xFFFF compare equal.
        if ((deviceImage.programWord(index) ^ readBack.programWord(index)) & p.blankValue) {
            if (differences == 0)
                firstFailure = a;
            ++differences;
        }
    }
    return differences;
}

// After a CRC verify that did not pass: reads back only the failing blocks (everywhere else the
// CRCs matched) and compares. Without failing blocks the CRC exchange itself failed.
void DeviceActions::verifyFailedBlocks(quint32 end, int &flashDifferences, quint32 &firstFailure,
                                       bool &readFailed, bool &programReadFailed,
                                       bool &crcExchangeFailed)
{
    // Both lists empty means the CRC step failed without naming a block, so there is nothing to
    // read back.
    const DeviceVerifier &verifier = m_session.verifier();
    if (verifier.rewriteNeeded.isEmpty() && verifier.eraseNeeded.isEmpty()) {
        crcExchangeFailed = true;
        return;
    }
    DeviceReader &reader = m_session.reader();
    MemoryImage &readBack = m_session.readBackImage();
    // Copying the device image first makes every block that is not re-read compare equal, so only
    // the re-read ranges can count as differences.
    readBack.copyProgramFrom(m_session.deviceImage());
    m_session.setActivity(QStringLiteral("Reading back the failing blocks"));
    // The erase-needed ranges are read only after the rewrite-needed ones succeeded.
    Result read = reader.readRanges(readBack, verifier.rewriteNeeded);
    if (read == Result::Success)
        read = reader.readRanges(readBack, verifier.eraseNeeded);
    if (read != Result::Success)
        readFailed = programReadFailed = true;
    else
        flashDifferences = compareProgram(m_session.profile().startFlash, end, firstFailure);
}

// includeProgramMemory enables the program-memory compare, and controlHeld picks a full read-back
// over the CRC verify. The two program branches exclude each other through writeFlash. EEPROM and
// configuration are checked according to the write options alone.
Result DeviceActions::verifyDevice(bool includeProgramMemory, bool controlHeld)
{
    const MarkerSession::BusyGuard busy = m_session.holdBusy();
    if (!busy)
        return Result::SessionBusy;
    const DeviceProfile &p = m_session.profile();
    const MemoryImage &deviceImage = m_session.deviceImage();
    MemoryImage &readBack = m_session.readBackImage();
    const WriteOptions &options = m_session.writeOptions();
    DeviceReader &reader = m_session.reader();
    DeviceVerifier &verifier = m_session.verifier();
    const AbortToken &abort = m_session.abortToken();
    PersonInterface &person = m_session.person();
    // When the configuration lives in flash it is the last erase block of program memory, so
    // several ranges below step back by one erase block.
    const quint32 e = p.eraseBlockSize;
    int flashDifferences = 0;
    quint32 firstFailure = p.startFlash;
    bool crcExchangeFailed = false;
    bool programCompared = false;
    bool readFailed = false;
    bool programReadFailed = false;

    if (includeProgramMemory && !options.writeFlash && options.writeConfig && p.configInFlash()) {
        // Only the configuration page: its words are part of program memory here.
        programCompared = true;
        m_session.setActivity(QStringLiteral("Reading the configuration page"));
        // Reads the last erase block up to endConfig. For example, with endFlash 0x8000 and an
        // erase block of 0x400, the read starts at 0x7C00.
        if (reader.readFlash(ImageSlots::program(readBack, p.endFlash - e), p.endFlash - e,
                             p.endConfig)
            != Result::Success) {
            readFailed = programReadFailed = true;
        } else {
            flashDifferences = compareProgram(p.startConfig, p.endConfig, firstFailure);
        }
    }

    if (includeProgramMemory && options.writeFlash) {
        programCompared = true;
        // With Write Config off and the configuration in flash, the configuration page is left
        // out. With the same numbers, end becomes 0x7C00.
        const quint32 end = p.endFlash - (!options.writeConfig && p.configInFlash() ? e : 0);
        if (controlHeld) {
            m_session.setActivity(QStringLiteral("Reading program memory"));
            if (reader.readFlash(ImageSlots::program(readBack, p.startFlash), p.startFlash, end)
                != Result::Success) {
                readFailed = programReadFailed = true;
            } else {
                flashDifferences = compareProgram(p.startFlash, end, firstFailure);
            }
        } else {
            m_session.setActivity(QStringLiteral("Verifying program memory"));
            if (verifier.verify(deviceImage, p.startFlash, end) != Result::Success)
                verifyFailedBlocks(end, flashDifferences, firstFailure, readFailed,
                                   programReadFailed, crcExchangeFailed);
        }
    }

    // The timer is restarted before each step, so each time covers that step alone and not the
    // program compare above.
    LinkTimer timer(m_session.link().clock());
    qint64 eepromMs = -1;
    if (options.writeEeprom && p.hasEeprom()) {
        timer.restart();
        m_session.setActivity(QStringLiteral("Reading EEPROM"));
        if (reader.readEeprom(ImageSlots::eeprom(readBack, p.startEeprom), p.startEeprom,
                              p.endEeprom)
            != Result::Success)
            readFailed = true;
        eepromMs = timer.elapsedMs();
    }
    qint64 configMs = -1;
    if (options.writeConfig && p.configSeparate()) {
        timer.restart();
        m_session.setActivity(QStringLiteral("Reading configuration"));
        if (reader.readConfig(ImageSlots::config(readBack, p.startConfig), p.startConfig,
                              p.endConfig)
            != Result::Success)
            readFailed = true;
        configMs = timer.elapsedMs();
    }

    int eepromDifferences = 0;
    int configDifferences = 0;
    // After any failed read nothing is compared and no status is set; a flash count from the
    // program branch still stands.
    if (!readFailed) {
        if (options.writeEeprom) {
            for (quint32 a = p.startEeprom; a < p.endEeprom && !abort.requested(); ++a) {
                const quint32 i = a - p.startEeprom;
                // Only the low byte of each EEPROM entry takes part in the compare.
                if ((deviceImage.eepromByte(i) & 0xFF) == (readBack.eepromByte(i) & 0xFF))
                    continue;
                // firstFailure follows the order flash, EEPROM, configuration: a later area sets
                // it only when every earlier area had no difference.
                if (flashDifferences == 0 && eepromDifferences == 0)
                    firstFailure = a;
                ++eepromDifferences;
            }
        }
        if (options.writeConfig && p.configSeparate()) {
            for (const ConfigWord &w : p.configWords) {
                // The reader keeps only the bits a configuration byte implements, and the
                // writer sends only those: bits the file sets beyond them cannot differ.
                const quint32 bits = w.implementedBits & 0xFF;
                if ((configByte(deviceImage, p, w.address) & bits)
                    == (configByte(readBack, p, w.address) & bits))
                    continue;
                if (flashDifferences == 0 && eepromDifferences == 0 && configDifferences == 0)
                    firstFailure = w.address;
                ++configDifferences;
            }
        }

        if (flashDifferences + eepromDifferences + configDifferences == 0) {
            // When the CRC exchange failed, no success text is shown, and when nothing at all was
            // read or compared, no text appears either.
            if (!crcExchangeFailed) {
                if (programCompared) {
                    person.status(QStringLiteral("Verify success "));
                } else if (eepromMs >= 0) {
                    QString text =
                        QStringLiteral("Verify success (EEPROM ") + seconds(eepromMs) + u's';
                    if (configMs >= 0)
                        text += QStringLiteral(", Config ") + seconds(configMs) + u's';
                    person.status(text + u')');
                } else if (configMs >= 0) {
                    person.status(QStringLiteral("Verify success (Config ") + seconds(configMs)
                                  + QStringLiteral("s)"));
                }
            }
        } else {
            // Example: three flash and one configuration difference give "(3 FLASH , 1 Config
            // failures)", with the spaces that the pieces carry.
            QStringList counts;
            if (flashDifferences)
                counts << QString::number(flashDifferences) + QStringLiteral(" FLASH ");
            if (eepromDifferences)
                counts << QString::number(eepromDifferences) + QStringLiteral(" EEPROM ");
            if (configDifferences)
                counts << QString::number(configDifferences) + QStringLiteral(" Config ");
            person.status(QStringLiteral("Verify failed at address ") + hexAddress(firstFailure)
                          + QStringLiteral("h (") + counts.join(QStringLiteral(", "))
                          + QStringLiteral("failures)"));
        }
    }
    // With a failed read the reader's failure text stays in the status bar.

    if (programReadFailed || flashDifferences > 0)
        return Result::VerifyFlashFailed;
    // Results rank as unreadable or differing program memory first, then EEPROM and configuration
    // differences, then other read failures, then a failed CRC exchange. An unreadable EEPROM
    // alongside flash differences therefore reports the flash.
    if (eepromDifferences > 0)
        return Result::VerifyEepromDiffered;
    if (configDifferences > 0)
        return Result::VerifyConfigDiffered;
    if (readFailed)
        return Result::VerifyReadFailed;
    if (crcExchangeFailed)
        return Result::VerifyCrcExchangeFailed;
    return Result::Success;
}
