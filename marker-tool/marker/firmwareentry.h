#pragma once

#include "memoryrange.h"
#include "result.h"

#include <QString>

class DeviceProfile;
class MarkerSession;
class MemoryImage;

// The firmware's entry: the write block through which the bootloader starts the application.
// Where the reset vector is moved below the bootloader at B (write blocks of W), it is
// [B - W, B); on a family that does not move it, the write block holding the reset vector
// (the first of program memory).
//
// Every program-memory write uses it as a commit mark: the entry's erase block is erased first
// and the entry itself written last, after everything else was verified with the entry taken
// as blank. Whatever stops a write in between leaves the entry blank, and a blank entry is
// what connect reads as "no complete firmware".
namespace FirmwareEntry {

// The entry's write block, and the erase block holding it; empty when the profile has none.
MemoryRange writeBlock(const DeviceProfile &p);
MemoryRange eraseBlock(const DeviceProfile &p);

// block first, then ranges with block taken out of them: the order in which a write erases.
MemoryRangeList blockFirst(const MemoryRangeList &ranges, const MemoryRange &block);

// image with the entry's write block blank: what is written and verified before the entry.
MemoryImage withoutEntry(const MemoryImage &image, const DeviceProfile &p);
// Some word of the entry's write block in image is not blank.
bool holdsEntry(const MemoryImage &image, const DeviceProfile &p);

// Writes image's entry into its erased write block, then checks the entry's erase block
// against image by block CRC, mending it once when it differs.
Result commit(MarkerSession &session, const MemoryImage &image);

// Reads the marker's entry; *complete is false when it is blank.
Result readFromMarker(MarkerSession &session, bool *complete);

// What the person is told while the marker holds no complete firmware.
QString incompleteText();

} // namespace FirmwareEntry
