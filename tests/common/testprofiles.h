#pragma once

#include "deviceprofile.h"

#include <QtGlobal>

class MemoryImage;

// Profiles as a lookup and a connect would fill them: the marker's board from its row in
// devices.db, and for tests that need no database small invented devices of every family and
// the examples the planning tests were written against. Tests that talk to the simulator use
// the rows of devices.db (SimRig).
namespace TestProfiles {

// --- One profile per family; the marker's board for Family16 ---

// The board as the lookup fills it from devices.db (read once); no bootloader region yet.
DeviceProfile markerBoard();
DeviceProfile forFamily(int family);

// --- Planning examples, with a bootloader region as a connect reports it ---

// Family16, flash [0, 0x8000), W 64, E 1024, configuration separate, bootloader
// [0x7C00, 0x8000), requests of at most 3825 bytes.
DeviceProfile exampleFamily16();

// The example, with its configuration words in the last page of program memory and the
// bootloader at the bottom.
DeviceProfile configInFlashFamily16();

DeviceProfile family14(bool eraseCommand);
DeviceProfile family24();
DeviceProfile family32();

// The marker board's geometry (flash [0, 0x10000), E 0x400) with a bootloader region that
// does not sit on the erase-block grid: its widened region is [0xFC00, 0x10000).
DeviceProfile misalignedBootFamily16();

// Fills program memory [start, end) with value + i for the i-th word.
void fillProgram(MemoryImage &image, quint32 start, quint32 end, quint32 value);

} // namespace TestProfiles
