#pragma once

#include "simdevice.h"
#include "simmemory.h"
#include "simstatefile.h"

#include <QString>

// The sample firmware the tests program (the test target defines TESSARY_SAMPLES).
namespace SampleFirmwareFiles {
inline const QString Hex = QStringLiteral(TESSARY_SAMPLES "/sample-firmware.hex");
inline const QString Tff = QStringLiteral(TESSARY_SAMPLES "/sample-firmware.tff");

// Where the memory differs from the sample firmware, or empty. The firmware's own reset vector
// moves below the bootloader, so the first two words and the two words just below it are the
// tool's; the bootloader itself is never the firmware's.
inline QString differenceFromSample(const SimMemory &actual)
{
    SimMemory expected(SimDevice::markerBoard());
    QString error;
    if (!loadSimState(expected, Hex, &error))
        return error;
    const SimDevice &d = actual.device();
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
