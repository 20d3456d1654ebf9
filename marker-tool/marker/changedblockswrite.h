#pragma once

#include "result.h"

#include <QtGlobal>

class MarkerSession;
class MemoryImage;

// What a changed-blocks write did, for a caller that reports it.
struct ChangedBlocksReport
{
    qint64 blocks = 0;        // erase blocks compared (the range, less the bootloader's blocks)
    qint64 blocksChanged = 0; // of them, found to differ before anything was written
    qint64 blocksWritten = 0; // erase blocks erased and written, repairs counted again
    int repairRounds = 0;     // rounds of repair after the first write
    bool shiftedGridUsed = false; // the second CRC grid was answered and trusted throughout
    bool entryErased = false;     // the firmware's entry was erased (written last, on success)
};

// Rounds of repair after the first write before the write gives up.
constexpr int ChangedBlocksRepairRounds = 2;

// Writes program memory [start, end) from image, erasing and writing only the erase blocks
// whose content on the marker differs (compared by block CRCs on two grids; blocks whose new
// content is blank are erased), then checks every block again on both grids and repairs what
// differs. A step of a workflow: call it while the session is held busy, with Write Config set
// on the session's writer as for DeviceWriter::writeFlash. [start, end) must lie on the
// erase-block grid inside program memory; the bootloader's blocks are left out.
//
// Returns Success when every block was checked and matches; Aborted; BadChecksum when blocks
// still differ after the repair rounds; a refusal before anything is sent (NoProgramData,
// BootloaderRegionUnsound, EraseOffBlockGrid, RangeOutsideImage); otherwise the failed
// exchange's result. Status and progress reach the session's person.
Result writeChangedBlocks(MarkerSession &session, const MemoryImage &image, quint32 start,
                          quint32 end, ChangedBlocksReport *report = nullptr);
