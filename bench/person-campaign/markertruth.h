#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

class SimMemory;

// What the marker must hold, as the rules say, and where its memory differs from that. The
// EEPROM is known byte for byte. Program memory below the bootloader is the firmware the
// marker shipped with, the sample firmware once an update said it succeeded, or whatever an
// update that did not succeed left. The firmware's entry (the write block just below the
// bootloader, where the board's reset jump lands) is its commit mark: every write erases it
// first and writes it last, so a blank entry is "no complete firmware", and an entry over
// program memory that is neither firmware is a write that broke that order. The bootloader and
// the configuration bytes never change.
namespace PersonCampaign {

class MarkerTruth
{
public:
    // Incomplete: the entry is blank. Unfinished: the entry stands over program memory that
    // is neither firmware.
    enum class Firmware { Shipped, Sample, Incomplete, Unfinished };

    // The marker as the run starts; sampleProgram: the sample firmware's words below the
    // bootloader after the reset jump has moved.
    MarkerTruth(const SimMemory &memory, const QList<quint32> &sampleProgram);

    QByteArray eeprom;
    Firmware firmware = Firmware::Shipped;
    static QString firmwareName(Firmware f);

    // The version the EEPROM holds, as the connect prints it ("103"; "XXX" when erased).
    QString versionText() const;
    // Which firmware the memory holds.
    Firmware firmwareIn(const SimMemory &memory) const;
    // Some word of the entry in words is not blank.
    bool holdsEntry(const QList<quint32> &words) const;
    // The shipped and the sample firmware both have an entry; empty when they do, else why.
    QString checkBothHaveEntries() const;

    // Program memory, bootloader and configuration as they must be; empty when they are, else
    // what differs. programMayChange: an update that did not succeed ran, so any program
    // content is allowed. What the memory holds is the marker's from now on either way.
    QString checkProgramAndConfig(const SimMemory &memory, bool programMayChange);
    // After an update that said it succeeded: the sample firmware, taken from now on.
    QString checkSampleWritten(const SimMemory &memory);

private:
    QList<quint32> programBelowBootloader(const SimMemory &memory) const;

    QList<quint32> m_program;
    QList<quint32> m_shipped;
    QList<quint32> m_sample;
    QList<quint32> m_bootloader;
    QByteArray m_config;
    quint64 m_bootloaderTouches = 0;
    qsizetype m_entryFirst = 0;
    qsizetype m_entryWords = 0;
    quint32 m_blank = 0;
};

// Where two EEPROM images differ: "offset 0: 00 (not FF)", the first few.
QString eepromDifference(const QByteArray &actual, const QByteArray &wanted, int from = 0,
                         int to = 1024);

} // namespace PersonCampaign
