/*
 * Derives the firmware's entry and the erase block around it from the device profile alone, then
 * builds on that range to blank the entry in an image, test an image for it, commit it to the
 * marker and read it back at connect. writeBlock is the base for every other function here. When
 * it returns an empty range, eraseBlock is empty too, the word loops run zero times and
 * readFromMarker reports the marker as complete. commit and readFromMarker work through the
 * session's writer, verifier, reader and its shared read-back image.
 */
#include "firmwareentry.h"

#include "devicereader.h"
#include "deviceprofile.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "imageslots.h"
#include "markersession.h"
#include "memoryimage.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEntry, "tessary.entry")

namespace FirmwareEntry {

MemoryRange writeBlock(const DeviceProfile &p)
{
    const quint32 w = p.writeBlockSize;
    // With no write block size, or no program memory, there is no entry.
    if (w == 0 || p.endFlash <= p.startFlash)
        return {};
    if (p.remapsResetVector()) {
        const quint32 b = p.startBootloader;
        // The entry is refused when B is not a multiple of W, lies past endFlash, leaves no whole
        // block above startFlash, or when the block below it is protected. For example, W 0x40 and
        // B 0x1C00 give [0x1BC0, 0x1C00).
        if (b < p.startFlash + w || b > p.endFlash || b % w != 0
            || p.protectedRegion().contains(b - w))
            return {};
        return {b - w, b};
    }
    // The end is clipped for program memory smaller than one write block.
    return {p.startFlash, qMin(p.startFlash + w, p.endFlash)};
}

MemoryRange eraseBlock(const DeviceProfile &p)
{
    const MemoryRange entry = writeBlock(p);
    const quint32 e = p.eraseBlockSize;
    if (entry.isEmpty() || e == 0)
        return {};
    // The entry's start is rounded down to its erase block. For example, 0x1BC0 with erase blocks
    // of 0x400 gives [0x1800, 0x1C00), clipped to endFlash.
    const quint32 start = entry.start - entry.start % e;
    return {start, qMin(start + e, p.endFlash)};
}

MemoryRangeList blockFirst(const MemoryRangeList &ranges, const MemoryRange &block)
{
    MemoryRangeList out{block};
    for (const MemoryRange &r : ranges) {
        // Ranges that do not touch the block pass through unchanged and in order. A range that
        // overlaps it keeps only its parts below and above, so [0, 0x2000) with block [0x1800,
        // 0x1C00) yields [0, 0x1800) and [0x1C00, 0x2000) after the block.
        if (r.end <= block.start || r.start >= block.end) {
            out.append(r);
            continue;
        }
        if (r.start < block.start)
            out.append({r.start, block.start});
        if (r.end > block.end)
            out.append({block.end, r.end});
    }
    return out;
}

MemoryImage withoutEntry(const MemoryImage &image, const DeviceProfile &p)
{
    MemoryImage held(image);
    const MemoryRange entry = writeBlock(p);
    // Addresses step by the profile's word size. Words whose index lies past the image's program
    // words are skipped.
    for (quint32 a = entry.start; a < entry.end; a = p.nextWordAddress(a)) {
        const quint32 index = p.wordIndex(a);
        if (index < quint32(MemoryImage::ProgramWords))
            held.setProgramWord(index, p.blankValue);
    }
    return held;
}

bool holdsEntry(const MemoryImage &image, const DeviceProfile &p)
{
    const MemoryRange entry = writeBlock(p);
    for (quint32 a = entry.start; a < entry.end; a = p.nextWordAddress(a)) {
        const quint32 index = p.wordIndex(a);
        // A word is blank only when every bit of blankValue is set in it; other bits are ignored.
        if (index < quint32(MemoryImage::ProgramWords)
            && (image.programWord(index) & p.blankValue) != p.blankValue)
            return true;
    }
    return false;
}

Result commit(MarkerSession &session, const MemoryImage &image)
{
    const DeviceProfile &p = session.profile();
    const MemoryRange entry = writeBlock(p);
    const MemoryRange block = eraseBlock(p);
    DeviceWriter &writer = session.writer();
    DeviceVerifier &verifier = session.verifier();
    session.setActivity(QStringLiteral("Writing the firmware's entry"));
    Result result = writer.writeErased(image, entry.start, entry.end);
    if (result != Result::Success)
        return result;
    for (int round = 0;; ++round) {
        session.setActivity(QStringLiteral("Verifying the firmware's entry"));
        result = verifier.verify(image, block.start, block.end);
        // Anything but a mismatch ends the loop at once, success or failed exchange alike. So
        // there is at most one repair, between two verifies.
        if (result != Result::BadChecksum || round == 1)
            return result;
        // The block is erased and written again whole, the entry last within it (writes run
        // upwards and the entry is the block's top or its bottom with nothing below it).
        qCWarning(lcEntry, "The entry's erase block at %X differs after the entry was written.",
                  block.start);
        const MemoryRangeList eraseNeeded = verifier.eraseNeeded;
        const MemoryRangeList rewriteNeeded = verifier.rewriteNeeded;
        result = writer.repair(image, eraseNeeded, rewriteNeeded);
        if (result != Result::Success)
            return result;
    }
}

Result readFromMarker(MarkerSession &session, bool *complete)
{
    const DeviceProfile &p = session.profile();
    const MemoryRange entry = writeBlock(p);
    *complete = true;
    if (entry.isEmpty())
        return Result::Success;
    MemoryImage &readBack = session.readBackImage();
    // Blanked so that nothing from an earlier read is left in it.
    readBack.blank();
    session.setActivity(QStringLiteral("Checking the firmware"));
    const Result result =
        session.reader().readFlash(ImageSlots::program(readBack, entry.start), entry.start, entry.end);
    if (result != Result::Success)
        return result;
    *complete = holdsEntry(readBack, p);
    qCInfo(lcEntry, "The firmware's entry [%X, %X) is %s.", entry.start, entry.end,
           *complete ? "there" : "blank");
    return Result::Success;
}

QString incompleteText()
{
    return QStringLiteral("The marker holds no complete firmware. Run Update Software.");
}

} // namespace FirmwareEntry
