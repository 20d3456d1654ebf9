/*
 * Loads the sample hex into a fresh board memory. It reports the first program word or EEPROM that
 * differs, or the load error.
 */
#include "samplefirmware.h"

#include "simdevice.h"
#include "simmemory.h"
#include "simstatefile.h"

namespace SampleFirmwareFiles {

QString differenceFromSample(const SimMemory &actual)
{
    SimMemory expected(SimDevice::markerBoard());
    QString error;
    if (!loadSimState(expected, Hex, &error))
        return error;
    const SimDevice &d = actual.device();
    // Addresses step by 2 per word, from 4 up to 4 below the bootloader, which leaves out two
    // words at each end.
    for (quint32 a = 4; a < d.bootloader.start - 4; a += 2) {
        const quint32 i = quint32(actual.programIndex(a));
        if (actual.programWord(i) != expected.programWord(i))
            return QStringLiteral("program word at 0x%1").arg(a, 0, 16);
    }
    if (actual.eeprom() != expected.eeprom())
        return QStringLiteral("EEPROM");
    return {};
}

} // namespace SampleFirmwareFiles
