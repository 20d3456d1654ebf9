#pragma once

#include "memoryrange.h"
#include "writeoptions.h"

#include <QtGlobal>

class DeviceProfile;
class MemoryImage;

// Turns an address range of a memory image into ordered range lists: what to write, what to
// erase first and in which order, and what a CRC verify covers. Talks to no device.
//
// Write lists run in ascending address order (except a configuration block moved to the front);
// erase lists made from a write plan run in descending order. Every list passes the
// bootloader exclusion, with the region widened to whole erase blocks, so nothing is ever
// planned inside it.
class WritePlanner
{
public:
    // Plans follow options.writeConfig as it stands when each plan is made.
    explicit WritePlanner(const DeviceProfile &profile,
                          const WriteOptions &options = WriteOptions::defaults());

    // What a write without a previous image does with the erase blocks of its range that the
    // image leaves blank.
    enum class BlankBlocks {
        // Left as the device has them: only blocks that get data are erased.
        Keep,
        // Erased as well, in runs of whole blocks, so nothing of the device's older contents
        // survives the write. Only where the device has an erase command: without one, each
        // block would cost a whole block of blank words on the line, and a CRC verify finds
        // the few that need it for much less.
        Erase,
    };

    bool writeConfig() const { return m_options.writeConfig; }

    // The plan for writing program memory [start, end) from image; with a previous image,
    // only the erase blocks whose content changed are touched (blank is then ignored).
    void planWrite(MemoryRangeList &eraseList, MemoryRangeList &writeList, quint32 start,
                   quint32 end, const MemoryImage &image, const MemoryImage *previous = nullptr,
                   BlankBlocks blank = BlankBlocks::Keep) const;
    // The plan for erasing the whole of program memory. Where the configuration lives in
    // program memory it is erased only with Write Config on and an image that holds it.
    void planErase(MemoryRangeList &eraseList, const MemoryImage *image = nullptr) const;
    // The ranges of [start, end) that a CRC verify of image covers. A configuration page
    // that a write from image would keep is left out, as planWrite leaves it alone.
    void planVerify(MemoryRangeList &list, quint32 start, quint32 end,
                    const MemoryImage *image = nullptr) const;

    // Building blocks of the plans.
    quint32 findDataStart(quint32 address, const MemoryImage &image) const;
    quint32 findDataEnd(quint32 address, const MemoryImage &image) const;
    quint32 skipBootloader(quint32 address) const;
    // Keeps the writes inside erase blocks that changed; changedBlocks, when given, gets
    // every changed block (also those whose new content is blank: they must be erased).
    void pruneUnchanged(MemoryRangeList &writeList, quint32 start, quint32 end,
                        const MemoryImage &image, const MemoryImage &previous,
                        MemoryRangeList *changedBlocks = nullptr) const;
    bool blockDiffers(const MemoryRange &block, const MemoryImage &image,
                      const MemoryImage &previous) const;
    void addEraseRanges(MemoryRangeList &eraseList, const MemoryRangeList &writeList) const;
    // Every erase block that lies wholly inside [start, end) and every block a write touches,
    // as runs of neighbouring blocks from the highest down.
    void addWholeRangeErase(MemoryRangeList &eraseList, quint32 start, quint32 end,
                            const MemoryRangeList &writeList) const;
    bool trimConfigPage(MemoryRangeList &list) const;
    void eraseConfigPageLast(MemoryRangeList &eraseList) const;
    void writeConfigBlockFirst(MemoryRangeList &writeList) const;
    void excludeBootloader(MemoryRangeList &list) const;
    void splitWrites(MemoryRangeList &writeList) const;

    // The block count of WriteFlash is one byte wide.
    static constexpr quint32 MaxBlocksPerWrite = 255;

    // Largest WriteFlash data in bytes, capped so the 8-bit block count never wraps.
    quint32 maxWriteBytes() const;
    // Erase blocks that one blank-write request (an erase without EraseFlash) carries: as
    // many as the bootloader's buffer holds, capped so that its count of write blocks never
    // wraps; 0 when not even one fits.
    quint32 blankWriteBlocksPerRequest() const;
    static quint32 blankWriteBlocksPerRequest(qint64 packetBytes, quint32 eraseBlockSize,
                                              quint32 writeBlockSize, quint32 bytesPerAddress);
    // False when not even one write block fits a WriteFlash request: the plan's writes then
    // cannot be sent at all (the block count carries whole blocks only).
    bool writeBlockFitsPacket() const;
    // Whether the image holds configuration words (non-blank words in the configuration
    // range of program memory).
    bool imageHoldsConfig(const MemoryImage &image) const;
    // Whether the configuration page may be erased and rewritten from image: Write Config on,
    // and where the configuration lives in program memory, an image that holds it.
    bool configErasable(const MemoryImage *image) const;
    // Takes a configuration page kept in program memory out of list unless it is erasable
    // (configErasable); true when something was taken out.
    bool leaveConfigPage(MemoryRangeList &list, const MemoryImage *image) const;

private:
    // Write Config as this image allows it: configuration kept in program memory is erased
    // and rewritten only when the image brings configuration words to put back.
    bool configWritable(const MemoryImage *image) const;
    void removeConfigPage(MemoryRangeList &list) const;
    bool isBlank(quint32 word) const;
    bool writeBlockHasData(quint32 address, const MemoryImage &image) const;

    const DeviceProfile &m_profile;
    const WriteOptions &m_options;
};
