#include "writeplanner.h"

#include "deviceprofile.h"
#include "familytraits.h"
#include "memoryimage.h"
#include "opslog.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace {
// Request bytes around the program data of a WriteFlash request.
constexpr qint64 WriteOverheadBytes = 8;
// Request bytes around the blank words of a blank-write request.
constexpr qint64 BlankWriteOverheadBytes = 6;

bool overlaps(const MemoryRange &a, const MemoryRange &b)
{
    return a.start < b.end && b.start < a.end;
}
} // namespace

WritePlanner::WritePlanner(const DeviceProfile &profile, const WriteOptions &options)
    : m_profile(profile), m_options(options)
{
}

bool WritePlanner::isBlank(quint32 word) const
{
    return (word & m_profile.blankValue) == m_profile.blankValue;
}

quint32 WritePlanner::skipBootloader(quint32 address) const
{
    const MemoryRange guarded = m_profile.protectedRegion();
    return guarded.contains(address) ? guarded.end : address;
}

// Addresses step in 64 bits in the loops below: memory may end at the top of the address
// space, where a 32-bit step would wrap to 0 and never reach the end.
quint32 WritePlanner::findDataStart(quint32 address, const MemoryImage &image) const
{
    const quint32 w = m_profile.writeBlockSize;
    const quint64 step = familyTraits(m_profile.family).addressesPerWord;
    for (quint64 a = address; a < m_profile.endFlash;) {
        const quint32 at = quint32(a);
        if (!isBlank(image.programWord(m_profile.wordIndex(at)))) {
            const quint32 past = skipBootloader(at);
            if (past == at)
                return at - at % w;
            a = past;
            continue;
        }
        a += step;
    }
    return m_profile.endFlash;
}

// Same answer as findDataStart(address) == address for a block-aligned address, without
// scanning on past the block when it is blank.
bool WritePlanner::writeBlockHasData(quint32 address, const MemoryImage &image) const
{
    const quint32 end = qMin<quint64>(quint64(address) + m_profile.writeBlockSize,
                                      m_profile.endFlash);
    const quint64 step = familyTraits(m_profile.family).addressesPerWord;
    const MemoryRange guarded = m_profile.protectedRegion();
    for (quint64 a = address; a < end; a += step) {
        const quint32 at = quint32(a);
        if (!guarded.contains(at) && !isBlank(image.programWord(m_profile.wordIndex(at))))
            return true;
    }
    return false;
}

quint32 WritePlanner::findDataEnd(quint32 address, const MemoryImage &image) const
{
    quint64 a = address;
    while (a < m_profile.endFlash && writeBlockHasData(quint32(a), image))
        a += m_profile.writeBlockSize;
    return quint32(qMin<quint64>(a, m_profile.endFlash));
}

static void logRanges(const char *what, const MemoryRangeList &list)
{
    for (const MemoryRange &r : list)
        qCDebug(lcOps, "%s(%X to %X)", what, r.start, r.end);
}

void WritePlanner::planWrite(MemoryRangeList &eraseList, MemoryRangeList &writeList,
                             quint32 start, quint32 end, const MemoryImage &image,
                             const MemoryImage *previous, BlankBlocks blank) const
{
    const quint32 e = m_profile.eraseBlockSize;
    // Without an erase command a whole erase block is rewritten with blank words where the
    // image has no data, so writes must cover whole blocks.
    const bool padToEraseBlocks = !m_profile.hasEraseCommand();

    quint64 a = start;
    while (a < end) {
        quint32 runStart = findDataStart(quint32(a), image);
        if (runStart >= end)
            break;
        quint64 runEnd = qMin(findDataEnd(runStart, image), end);
        if (padToEraseBlocks) {
            runStart -= runStart % e;
            if (runEnd % e)
                runEnd += e - runEnd % e;
        }
        writeList.append({runStart, quint32(qMin<quint64>(runEnd, 0xFFFFFFFFu))});
        a = runEnd;
    }

    if (previous) {
        logRanges("unpruned write", writeList);
        MemoryRangeList changedBlocks;
        pruneUnchanged(writeList, start, end, image, *previous, &changedBlocks);
        logRanges("pruned write", writeList);
        // Every changed block is erased, also one whose new content is blank.
        if (m_profile.hasEraseCommand())
            addEraseRanges(eraseList, changedBlocks);
    } else if (familyTraits(m_profile.family).eraseWholeRangeBeforeWrite && e > 0) {
        // All of the range goes blank first, in whole erase blocks (the whole memory for a
        // full write); blocks of a partial write's neighbours are left alone.
        const quint64 first = qMax<quint64>(start - start % e, m_profile.startFlash);
        const quint64 last = qMin<quint64>((quint64(end) + e - 1) / e * e, m_profile.endFlash);
        if (first < last)
            eraseList.append({quint32(first), quint32(last)});
    } else if (m_profile.hasEraseCommand() && blank == BlankBlocks::Erase) {
        addWholeRangeErase(eraseList, start, end, writeList);
    } else if (m_profile.hasEraseCommand()) {
        addEraseRanges(eraseList, writeList);
    }

    if (configErasable(&image)) {
        eraseConfigPageLast(eraseList);
        writeConfigBlockFirst(writeList);
    } else {
        trimConfigPage(eraseList);
        // Configuration kept in program memory stays as it is: a page that is not erased
        // cannot be written either.
        if (familyTraits(m_profile.family).configInProgramMemory)
            removeConfigPage(writeList);
    }
    excludeBootloader(eraseList);
    excludeBootloader(writeList);
    splitWrites(writeList);
}

bool WritePlanner::imageHoldsConfig(const MemoryImage &image) const
{
    if (!m_profile.configInFlash())
        return false;
    const quint64 step = familyTraits(m_profile.family).addressesPerWord;
    for (quint64 a = m_profile.startConfig; a < m_profile.endConfig; a += step) {
        if (!isBlank(image.programWord(m_profile.wordIndex(quint32(a)))))
            return true;
    }
    return false;
}

bool WritePlanner::configErasable(const MemoryImage *image) const
{
    return m_options.writeConfig && configWritable(image);
}

bool WritePlanner::leaveConfigPage(MemoryRangeList &list, const MemoryImage *image) const
{
    if (!familyTraits(m_profile.family).configInProgramMemory || configErasable(image))
        return false;
    const MemoryRangeList before = list;
    removeConfigPage(list);
    return list != before;
}

bool WritePlanner::configWritable(const MemoryImage *image) const
{
    if (!familyTraits(m_profile.family).configInProgramMemory)
        return true;
    return image && imageHoldsConfig(*image);
}

void WritePlanner::removeConfigPage(MemoryRangeList &list) const
{
    if (!m_profile.configInFlash())
        return;
    const MemoryRange page{m_profile.endFlash - m_profile.eraseBlockSize, m_profile.endFlash};
    for (qsizetype i = 0; i < list.size();) {
        MemoryRange &r = list[i];
        if (overlaps(r, page))
            r.end = qMin(r.end, page.start);
        if (r.isEmpty())
            list.removeAt(i);
        else
            ++i;
    }
}

bool WritePlanner::blockDiffers(const MemoryRange &block, const MemoryImage &image,
                                const MemoryImage &previous) const
{
    const quint64 step = familyTraits(m_profile.family).addressesPerWord;
    for (quint64 a = block.start; a < block.end; a += step) {
        const quint32 index = m_profile.wordIndex(quint32(a));
        if ((image.programWord(index) ^ previous.programWord(index)) & m_profile.blankValue)
            return true;
    }
    return false;
}

void WritePlanner::pruneUnchanged(MemoryRangeList &writeList, quint32 start, quint32 end,
                                  const MemoryImage &image, const MemoryImage &previous,
                                  MemoryRangeList *changedBlocks) const
{
    const quint32 e = m_profile.eraseBlockSize;
    auto appendJoined = [](MemoryRangeList &list, const MemoryRange &part) {
        if (!list.isEmpty() && list.last().end == part.start)
            list.last().end = part.end;
        else
            list.append(part);
    };
    MemoryRangeList pruned;
    quint64 a = start;
    while (a < end) {
        // The last block of the address space ends at 0xFFFFFFFF: its end is clipped there,
        // the loop's own counter is not.
        const quint64 pageStart = a - a % e;
        const quint64 pageEnd = pageStart + e;
        const MemoryRange page{quint32(pageStart), quint32(qMin<quint64>(pageEnd, 0xFFFFFFFFu))};
        if (blockDiffers(page, image, previous)) {
            bool written = false;
            for (const MemoryRange &r : writeList) {
                if (!overlaps(page, r))
                    continue;
                appendJoined(pruned, {qMax(r.start, page.start), qMin(r.end, page.end)});
                written = true;
            }
            // Without an erase command a block that went blank is erased by writing its
            // blank words.
            if (!written && !m_profile.hasEraseCommand())
                appendJoined(pruned, {page.start, qMin(page.end, m_profile.endFlash)});
            if (changedBlocks)
                appendJoined(*changedBlocks, page);
        }
        a = pageEnd;
    }
    writeList = pruned;
}

void WritePlanner::addEraseRanges(MemoryRangeList &eraseList,
                                  const MemoryRangeList &writeList) const
{
    const quint32 e = m_profile.eraseBlockSize;
    QSet<quint32> taken;
    for (const MemoryRange &r : writeList) {
        const quint32 first = r.start / e;
        const quint32 pastLast = quint32((quint64(r.end) + e - 1) / e);
        bool any = false;
        quint32 firstUntaken = 0, lastUntaken = 0;
        for (quint32 block = first; block < pastLast; ++block) {
            if (taken.contains(block))
                continue;
            taken.insert(block);
            if (!any)
                firstUntaken = block;
            lastUntaken = block;
            any = true;
        }
        if (any)
            eraseList.prepend({firstUntaken * e, quint32(qMin<quint64>(
                                                     (quint64(lastUntaken) + 1) * e, 0xFFFFFFFFu))});
    }
}

void WritePlanner::addWholeRangeErase(MemoryRangeList &eraseList, quint32 start, quint32 end,
                                      const MemoryRangeList &writeList) const
{
    const quint64 e = m_profile.eraseBlockSize;
    if (e == 0)
        return;
    // Runs in block numbers, [first, past last). A block only partly inside the range is
    // erased only for a write into it: the rest of it is not this write's to clear.
    struct Run
    {
        quint64 first, pastLast;
    };
    std::vector<Run> runs;
    runs.push_back({(quint64(start) + e - 1) / e, quint64(end) / e});
    for (const MemoryRange &r : writeList)
        runs.push_back({r.start / e, (quint64(r.end) + e - 1) / e});
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.first < b.first; });
    std::vector<Run> joined;
    for (const Run &run : runs) {
        if (run.first >= run.pastLast)
            continue;
        if (!joined.empty() && run.first <= joined.back().pastLast)
            joined.back().pastLast = qMax(joined.back().pastLast, run.pastLast);
        else
            joined.push_back(run);
    }
    for (auto run = joined.rbegin(); run != joined.rend(); ++run)
        eraseList.append({quint32(run->first * e),
                          quint32(qMin<quint64>(run->pastLast * e, 0xFFFFFFFFu))});
}

bool WritePlanner::trimConfigPage(MemoryRangeList &list) const
{
    if (!m_profile.configInFlash() || list.isEmpty())
        return false;
    const quint32 e = m_profile.eraseBlockSize;
    MemoryRange &first = list.first();
    if (quint64(first.end) + e <= m_profile.endFlash)
        return false;
    if (quint64(first.end) <= quint64(first.start) + e)
        list.removeFirst();
    else
        first.end -= e;
    return true;
}

void WritePlanner::eraseConfigPageLast(MemoryRangeList &eraseList) const
{
    if (trimConfigPage(eraseList))
        eraseList.append({m_profile.endFlash - m_profile.eraseBlockSize, m_profile.endFlash});
}

void WritePlanner::writeConfigBlockFirst(MemoryRangeList &writeList) const
{
    if (!m_profile.configInFlash() || writeList.isEmpty())
        return;
    const quint32 w = m_profile.writeBlockSize;
    MemoryRange &last = writeList.last();
    if (quint64(last.end) + w <= m_profile.endFlash)
        return;
    if (quint64(last.end) <= quint64(last.start) + w)
        writeList.removeLast();
    else
        last.end -= w;
    writeList.prepend({m_profile.endFlash - w, m_profile.endFlash});
}

void WritePlanner::excludeBootloader(MemoryRangeList &list) const
{
    const MemoryRange boot = m_profile.protectedRegion();
    if (boot.isEmpty())
        return; // an unsound region: the writer refuses every erase and write instead
    for (qsizetype i = 0; i < list.size();) {
        const MemoryRange r = list.at(i);
        if (!(boot.start < r.end && r.start < boot.end)) {
            ++i;
            continue;
        }
        list.removeAt(i);
        const MemoryRange above{boot.end, r.end};
        const MemoryRange below{r.start, boot.start};
        if (!above.isEmpty())
            list.insert(i++, above);
        if (!below.isEmpty())
            list.insert(i++, below);
    }
}

quint32 WritePlanner::maxWriteBytes() const
{
    const qint64 w = m_profile.writeBlockSize;
    const qint64 u = m_profile.bytesPerAddress;
    // Padding that aligns the data is part of the request too: without it in the budget a
    // piece of exactly maxWrite bytes would overflow the bootloader's buffer.
    qint64 maxWrite = qint64(m_profile.maxPacketSize()) - WriteOverheadBytes
        - familyTraits(m_profile.family).writePaddingBytes;
    if (maxWrite / u / w > qint64(MaxBlocksPerWrite))
        maxWrite = w * u * MaxBlocksPerWrite;
    return quint32(qMax<qint64>(maxWrite, 0));
}

quint32 WritePlanner::blankWriteBlocksPerRequest() const
{
    return blankWriteBlocksPerRequest(m_profile.maxPacketSize(), m_profile.eraseBlockSize,
                                      m_profile.writeBlockSize, m_profile.safeBytesPerAddress());
}

quint32 WritePlanner::blankWriteBlocksPerRequest(qint64 packetBytes, quint32 eraseBlockSize,
                                                 quint32 writeBlockSize, quint32 bytesPerAddress)
{
    const qint64 e = eraseBlockSize;
    if (e == 0 || writeBlockSize == 0 || bytesPerAddress == 0)
        return 0;
    const qint64 fitting = (packetBytes - BlankWriteOverheadBytes) / (e * bytesPerAddress);
    const qint64 countable = qint64(MaxBlocksPerWrite) * writeBlockSize / e;
    return quint32(qBound<qint64>(0, qMin(fitting, countable), MaxBlocksPerWrite));
}

bool WritePlanner::writeBlockFitsPacket() const
{
    const qint64 blockBytes = qint64(m_profile.writeBlockSize) * m_profile.safeBytesPerAddress();
    return blockBytes > 0 && qint64(maxWriteBytes()) >= blockBytes;
}

void WritePlanner::splitWrites(MemoryRangeList &writeList) const
{
    const quint32 w = m_profile.writeBlockSize;
    const quint32 u = m_profile.safeBytesPerAddress();
    const quint32 maxWrite = maxWriteBytes();
    qCDebug(lcOps, "Max write packet size: %d bytes", int(maxWrite));
    if (!writeBlockFitsPacket()) {
        // Pieces below one block would carry a block count of 0; the writer refuses the plan.
        qCWarning(lcOps, "Max packet size %u cannot hold one %u-byte write block",
                  m_profile.maxPacketSize(), w * u);
        return;
    }
    const quint32 n = maxWrite / u;
    const quint32 piece = n - n % w;
    for (qsizetype i = 0; i < writeList.size(); ++i) {
        while (quint64(writeList.at(i).size()) * u > maxWrite) {
            const quint32 start = writeList.at(i).start;
            writeList[i].start = start + piece;
            writeList.insert(i++, {start, start + piece});
        }
    }
}

void WritePlanner::planErase(MemoryRangeList &eraseList, const MemoryImage *image) const
{
    eraseList.append({m_profile.startFlash, m_profile.endFlash});
    if (configErasable(image))
        eraseConfigPageLast(eraseList);
    else
        trimConfigPage(eraseList);
    excludeBootloader(eraseList);
}

void WritePlanner::planVerify(MemoryRangeList &list, quint32 start, quint32 end,
                              const MemoryImage *image) const
{
    list.append({start, end});
    // A configuration page the write kept is not the image's to judge: its differences would
    // read as failures and a repair would erase it.
    if (!configErasable(image))
        trimConfigPage(list);
    excludeBootloader(list);
}
