#include "deviceactions.h"

#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "deviceprofile.h"
#include "imageslots.h"
#include "linkresult.h"
#include "memoryimage.h"
#include "opstext.h"
#include "personinterface.h"
#include "writeplanner.h"

#include <QElapsedTimer>

namespace {

constexpr int EraseFailed = -4;
constexpr int ReadFailed = -1;
constexpr int Differed = -2;
constexpr int ProgramMemoryFailed = -10;
constexpr int EepromDiffered = -11;
constexpr int ConfigDiffered = -12;
constexpr int CrcExchangeFailed = 1;

// Seconds as a text stream prints a double by default: up to six significant digits.
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 6);
}

quint32 configByte(const MemoryImage &image, const DeviceProfile &p, quint32 address)
{
    const quint32 offset = address - p.startConfig;
    const quint32 slot = image.configSlot(offset / 2);
    return (offset % 2 ? slot >> 8 : slot) & 0xFF;
}

} // namespace

DeviceActions::DeviceActions(const DeviceProfile &profile, WritePlanner &planner,
                             DeviceReader &reader, DeviceWriter &writer,
                             DeviceVerifier &verifier, PersonInterface &person)
    : m_profile(profile), m_planner(planner), m_reader(reader), m_writer(writer),
      m_verifier(verifier), m_person(person)
{
    auto toStatus = [this](const QString &text) { m_person.status(text); };
    m_connections << QObject::connect(&m_reader, &DeviceReader::StatusMessage, toStatus)
                  << QObject::connect(&m_writer, &DeviceWriter::StatusMessage, toStatus)
                  << QObject::connect(&m_verifier, &DeviceVerifier::StatusMessage, toStatus);
}

DeviceActions::~DeviceActions()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
}

void DeviceActions::begin()
{
    m_abort = false;
    m_person.setBusy(true);
}

void DeviceActions::end()
{
    m_person.setBusy(false);
}

int DeviceActions::readDevice(MemoryImage &deviceImage)
{
    const DeviceProfile &p = m_profile;
    begin();
    QElapsedTimer timer;
    timer.start();
    int result = m_reader.readFlash(ImageSlots::program(deviceImage, p.startFlash), p.startFlash,
                                    p.endFlash);
    const qint64 flashMs = timer.elapsed();

    qint64 configMs = -1;
    if (result == LinkResult::Success && p.family != DeviceFamily::Family32
        && p.configSeparate()) {
        timer.restart();
        result = m_reader.readConfig(ImageSlots::config(deviceImage, p.startConfig),
                                     p.startConfig, p.endConfig);
        configMs = timer.elapsed();
    }
    qint64 eepromMs = -1;
    if (result == LinkResult::Success && p.hasEeprom()) {
        timer.restart();
        result = m_reader.readEeprom(ImageSlots::eeprom(deviceImage, p.startEeprom),
                                     p.startEeprom, p.endEeprom);
        eepromMs = timer.elapsed();
    }

    if (result == LinkResult::Success) {
        QString text = QStringLiteral("Read complete (FLASH ") + seconds(flashMs) + u's';
        if (eepromMs >= 0)
            text += QStringLiteral(", EEPROM ") + seconds(eepromMs) + u's';
        if (configMs >= 0)
            text += QStringLiteral(", Config ") + seconds(configMs) + u's';
        m_person.status(text + u')');
    }
    end();
    return result;
}

int DeviceActions::eraseDevice(const WriteOptions &options)
{
    QElapsedTimer timer;
    timer.start();
    begin();
    if (options.writeFlash) {
        m_planner.setWriteConfig(options.writeConfig);
        MemoryRangeList eraseList;
        m_planner.planErase(eraseList);
        for (const MemoryRange &r : std::as_const(eraseList)) {
            if (m_writer.eraseRange(r.start, r.end) != LinkResult::Success) {
                end();
                return EraseFailed;
            }
        }
    }
    m_person.status(QStringLiteral("Erase device complete (") + seconds(timer.elapsed())
                    + QStringLiteral("s)"));
    end();
    return LinkResult::Success;
}

int DeviceActions::compareProgram(const MemoryImage &deviceImage, const MemoryImage &readBack,
                                  quint32 start, quint32 end, quint32 &firstFailure) const
{
    const DeviceProfile &p = m_profile;
    int differences = 0;
    firstFailure = start;
    for (quint32 a = start; a < end && !m_abort; a = p.nextWordAddress(a)) {
        if (a >= p.startBootloader && a < p.endBootloader)
            continue;
        const quint32 index = p.wordIndex(a);
        if ((deviceImage.programWord(index) ^ readBack.programWord(index)) & p.blankValue) {
            if (differences == 0)
                firstFailure = a;
            ++differences;
        }
    }
    return differences;
}

int DeviceActions::verifyDevice(const MemoryImage &deviceImage, MemoryImage &readBack,
                                const WriteOptions &options, bool includeProgramMemory,
                                bool controlHeld)
{
    const DeviceProfile &p = m_profile;
    const quint32 e = p.eraseBlockSize;
    begin();
    int flashDifferences = 0;
    quint32 firstFailure = p.startFlash;
    int result = LinkResult::Success;
    bool programCompared = false;
    bool readFailed = false;
    bool programReadFailed = false;

    if (includeProgramMemory && !options.writeFlash && options.writeConfig && p.configInFlash()) {
        // Only the configuration page: its words are part of program memory here.
        programCompared = true;
        if (m_reader.readFlash(ImageSlots::program(readBack, p.endFlash - e), p.endFlash - e,
                               p.endConfig) != LinkResult::Success) {
            readFailed = programReadFailed = true;
        } else {
            flashDifferences =
                compareProgram(deviceImage, readBack, p.startConfig, p.endConfig, firstFailure);
        }
    }

    if (includeProgramMemory && options.writeFlash) {
        programCompared = true;
        const quint32 end = p.endFlash - (!options.writeConfig && p.configInFlash() ? e : 0);
        m_verifier.setWriteConfig(options.writeConfig);
        if (controlHeld) {
            if (m_reader.readFlash(ImageSlots::program(readBack, p.startFlash), p.startFlash,
                                   end) != LinkResult::Success) {
                readFailed = programReadFailed = true;
            } else {
                flashDifferences =
                    compareProgram(deviceImage, readBack, p.startFlash, end, firstFailure);
            }
        } else if (m_verifier.verify(deviceImage, p.startFlash, end) != LinkResult::Success) {
            if (!m_verifier.rewriteNeeded.isEmpty() || !m_verifier.eraseNeeded.isEmpty()) {
                // Only the failing blocks are read back; everywhere else the CRCs matched.
                readBack.copyProgramFrom(deviceImage);
                int read = m_reader.readRanges(readBack, m_verifier.rewriteNeeded);
                if (read == LinkResult::Success)
                    read = m_reader.readRanges(readBack, m_verifier.eraseNeeded);
                if (read != LinkResult::Success) {
                    readFailed = programReadFailed = true;
                } else {
                    flashDifferences =
                        compareProgram(deviceImage, readBack, p.startFlash, end, firstFailure);
                }
            } else {
                result = CrcExchangeFailed;
            }
        }
    }

    QElapsedTimer timer;
    qint64 eepromMs = -1;
    if (options.writeEeprom && p.hasEeprom()) {
        timer.start();
        if (m_reader.readEeprom(ImageSlots::eeprom(readBack, p.startEeprom), p.startEeprom,
                                p.endEeprom) != LinkResult::Success)
            readFailed = true;
        eepromMs = timer.elapsed();
    }
    qint64 configMs = -1;
    if (options.writeConfig && p.configSeparate()) {
        timer.start();
        if (m_reader.readConfig(ImageSlots::config(readBack, p.startConfig), p.startConfig,
                                p.endConfig) != LinkResult::Success)
            readFailed = true;
        configMs = timer.elapsed();
    }

    int eepromDifferences = 0;
    int configDifferences = 0;
    if (!readFailed) {
        if (options.writeEeprom) {
            for (quint32 a = p.startEeprom; a < p.endEeprom && !m_abort; ++a) {
                const quint32 i = a - p.startEeprom;
                if ((deviceImage.eepromByte(i) & 0xFF) == (readBack.eepromByte(i) & 0xFF))
                    continue;
                if (flashDifferences == 0 && eepromDifferences == 0)
                    firstFailure = a;
                ++eepromDifferences;
            }
        }
        if (options.writeConfig && p.configSeparate()) {
            for (const ConfigWord &w : p.configWords) {
                if (configByte(deviceImage, p, w.address) == configByte(readBack, p, w.address))
                    continue;
                if (flashDifferences == 0 && eepromDifferences == 0 && configDifferences == 0)
                    firstFailure = w.address;
                ++configDifferences;
            }
        }

        if (flashDifferences + eepromDifferences + configDifferences == 0) {
            if (result == LinkResult::Success) {
                if (programCompared) {
                    m_person.status(QStringLiteral("Verify success "));
                } else if (eepromMs >= 0) {
                    QString text = QStringLiteral("Verify success (EEPROM ") + seconds(eepromMs)
                        + u's';
                    if (configMs >= 0)
                        text += QStringLiteral(", Config ") + seconds(configMs) + u's';
                    m_person.status(text + u')');
                } else if (configMs >= 0) {
                    m_person.status(QStringLiteral("Verify success (Config ") + seconds(configMs)
                                    + QStringLiteral("s)"));
                }
            }
        } else {
            result = Differed;
            QStringList counts;
            if (flashDifferences)
                counts << QString::number(flashDifferences) + QStringLiteral(" FLASH ");
            if (eepromDifferences)
                counts << QString::number(eepromDifferences) + QStringLiteral(" EEPROM ");
            if (configDifferences)
                counts << QString::number(configDifferences) + QStringLiteral(" Config ");
            m_person.status(QStringLiteral("Verify failed at address ") + hexAddress(firstFailure)
                            + QStringLiteral("h (") + counts.join(QStringLiteral(", "))
                            + QStringLiteral("failures)"));
        }
    } else {
        // The reader's failure text stays in the status bar.
        result = ReadFailed;
    }
    end();

    if (programReadFailed || flashDifferences > 0)
        return ProgramMemoryFailed;
    if (eepromDifferences > 0)
        return EepromDiffered;
    if (configDifferences > 0)
        return ConfigDiffered;
    return result;
}
