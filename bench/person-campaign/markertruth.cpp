/*
 * Keeps what the marker's memory must hold and checks the simulated memory against it. The
 * constructor takes the EEPROM, configuration bytes, bootloader words and the program below the
 * bootloader as the shipped firmware, and locates the entry block. The check methods compare the
 * memory and then take what it holds as the new truth, so each difference is reported once.
 * firmwareIn judges by the entry first and then by whole-image equality. eepromDifference renders
 * the first differing offsets for the findings.
 */
#include "markertruth.h"

#include "simmemory.h"
#include "trialrig.h"

#include <QStringList>

namespace PersonCampaign {

namespace {

// The firmware's version: EEPROM offsets 220-222 (major, minor, patch).
constexpr int VersionOffset = 220;

} // namespace

MarkerTruth::MarkerTruth(const SimMemory &memory, const QList<quint32> &sampleProgram)
    : eeprom(memory.eeprom()), m_sample(sampleProgram), m_config(memory.config())
{
    m_program = programBelowBootloader(memory);
    m_shipped = m_program;
    const SimDevice &d = memory.device();
    // The board moves the reset jump into the write block below its bootloader.
    m_blank = d.blankValue();
    // An entry exists only when the bootloader starts at least one write block above the start of
    // flash. For example, flash at 0, the bootloader at 0x7C00, 64-byte blocks and 2 bytes a word
    // give a first word of 15840 and 32 words. Otherwise m_entryWords stays 0.
    if (d.bootloader.start >= d.flash.start + d.writeBlockSize) {
        m_entryFirst = qsizetype((d.bootloader.start - d.writeBlockSize - d.flash.start) / d.bytesPerWordFlash);
        m_entryWords = qsizetype(d.writeBlockSize / d.bytesPerWordFlash);
    }
    for (quint32 a = d.bootloader.start; a < d.bootloader.end; a += d.bytesPerWordFlash)
        m_bootloader.append(memory.programWord(quint32(memory.programIndex(a))));
}

QString MarkerTruth::firmwareName(Firmware f)
{
    switch (f) {
    case Firmware::Shipped: return QStringLiteral("the shipped firmware");
    case Firmware::Sample: return QStringLiteral("the sample firmware");
    case Firmware::Incomplete: return QStringLiteral("no complete firmware (a blank entry)");
    case Firmware::Unfinished: return QStringLiteral("an entry over neither firmware");
    }
    return {};
}

QString MarkerTruth::versionText() const
{
    const int major = quint8(eeprom.at(VersionOffset));
    const int minor = quint8(eeprom.at(VersionOffset + 1));
    const int patch = quint8(eeprom.at(VersionOffset + 2));
    // An all-255 version reads as erased. Otherwise the three numbers are joined without
    // separators: 1, 0, 3 gives "103".
    if (major == 255 && minor == 255 && patch == 255)
        return QStringLiteral("XXX");
    return QString::number(major) + QString::number(minor) + QString::number(patch);
}

QList<quint32> MarkerTruth::programBelowBootloader(const SimMemory &memory) const
{
    const SimDevice &d = memory.device();
    QList<quint32> words;
    words.reserve(qsizetype(d.bootloader.start / d.bytesPerWordFlash));
    for (quint32 a = d.flash.start; a < d.bootloader.start; a += d.bytesPerWordFlash)
        words.append(memory.programWord(quint32(memory.programIndex(a))));
    return words;
}

bool MarkerTruth::holdsEntry(const QList<quint32> &words) const
{
    for (qsizetype i = m_entryFirst; i < m_entryFirst + m_entryWords && i < words.size(); ++i) {
        // A word is written once any bit of the blank value is cleared; the loop also stops at the
        // end of words.
        if ((words.at(i) & m_blank) != m_blank)
            return true;
    }
    return false;
}

QString MarkerTruth::checkBothHaveEntries() const
{
    // With no entry block, holdsEntry is always false, so this is checked first.
    if (m_entryWords == 0)
        return QStringLiteral("the board has no room for the firmware's entry below its bootloader");
    if (!holdsEntry(m_shipped))
        return QStringLiteral("the shipped firmware's entry is blank");
    if (!holdsEntry(m_sample))
        return QStringLiteral("the sample firmware's entry is blank");
    return {};
}

MarkerTruth::Firmware MarkerTruth::firmwareIn(const SimMemory &memory) const
{
    const QList<quint32> words = programBelowBootloader(memory);
    // A blank entry is Incomplete even when the rest matches a firmware.
    if (!holdsEntry(words))
        return Firmware::Incomplete;
    if (words == m_sample)
        return Firmware::Sample;
    if (words == m_shipped)
        return Firmware::Shipped;
    return Firmware::Unfinished;
}

QString MarkerTruth::checkProgramAndConfig(const SimMemory &memory, bool programMayChange)
{
    QStringList wrong;
    const SimDevice &d = memory.device();
    QList<quint32> loader;
    for (quint32 a = d.bootloader.start; a < d.bootloader.end; a += d.bytesPerWordFlash)
        loader.append(memory.programWord(quint32(memory.programIndex(a))));
    if (loader != m_bootloader)
        wrong << QStringLiteral("the bootloader changed: ")
                     + FileCampaign::programDifference(loader, m_bootloader, d.bootloader.start);
    // The touch count is cumulative, so only requests since the last check are reported.
    if (memory.bootloaderTouches() != m_bootloaderTouches)
        wrong << QStringLiteral("%1 request(s) reached the bootloader's erase blocks")
                     .arg(memory.bootloaderTouches() - m_bootloaderTouches);
    if (memory.config() != m_config)
        wrong << QStringLiteral("the configuration bytes changed");
    const QList<quint32> program = programBelowBootloader(memory);
    if (!programMayChange && program != m_program)
        wrong << QStringLiteral("program memory changed outside an update: ")
                     + FileCampaign::programDifference(program, m_program, d.flash.start);
    // Whatever the result, the memory as it is becomes the truth for later checks.
    m_bootloader = loader;
    m_bootloaderTouches = memory.bootloaderTouches();
    m_config = memory.config();
    m_program = program;
    firmware = firmwareIn(memory);
    return wrong.join(QStringLiteral("; "));
}

QString MarkerTruth::checkSampleWritten(const SimMemory &memory)
{
    const QList<quint32> program = programBelowBootloader(memory);
    const QString wrong = FileCampaign::programDifference(program, m_sample, memory.device().flash.start);
    m_program = program;
    firmware = firmwareIn(memory);
    return wrong;
}

QString eepromDifference(const QByteArray &actual, const QByteArray &wanted, int from, int to)
{
    QStringList out;
    int count = 0;
    // Compares only offsets within [from, to) and both arrays. It lists the first six differences
    // in two-digit hex, then counts the rest.
    for (int i = from; i < to && i < actual.size() && i < wanted.size(); ++i) {
        if (actual.at(i) == wanted.at(i))
            continue;
        if (++count <= 6)
            out << QStringLiteral("offset %1: %2 (not %3)")
                       .arg(i)
                       .arg(quint8(actual.at(i)), 2, 16, QLatin1Char('0'))
                       .arg(quint8(wanted.at(i)), 2, 16, QLatin1Char('0'));
    }
    if (count > 6)
        out << QStringLiteral("%1 more").arg(count - 6);
    return out.join(QStringLiteral(", "));
}

} // namespace PersonCampaign
