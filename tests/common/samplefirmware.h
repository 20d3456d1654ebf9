#pragma once

#include <QString>

class SimMemory;

// The sample firmware the tests program. TESSARY_SAMPLES comes from the build: the tests that
// name these files define it, and so does the test-support library.
namespace SampleFirmwareFiles {
inline const QString Hex = QStringLiteral(TESSARY_SAMPLES "/sample-firmware.hex");
inline const QString Tff = QStringLiteral(TESSARY_SAMPLES "/sample-firmware.tff");

// Where the memory differs from the sample firmware, or empty. The firmware's own reset vector
// moves below the bootloader, so the first two words and the two words just below it are the
// tool's; the bootloader itself is never the firmware's.
QString differenceFromSample(const SimMemory &actual);
} // namespace SampleFirmwareFiles
