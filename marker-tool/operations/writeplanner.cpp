#include "writeplanner.h"

#include "deviceprofile.h"
#include "memoryimage.h"
#include "opslog.h"

#include <QSet>

namespace {
// The block count of WriteFlash is one byte wide.
constexpr quint32 MaxBlocksPerWrite = 255;
// Request bytes around the program data of a WriteFlash request.
constexpr qint64 WriteOverheadBytes = 8;
// The 32-bit family pads its header with three zero bytes to align the data; without them in
// the budget a piece of exactly maxWrite bytes would overflow the bootloader's buffer.
constexpr qint64 Family32PaddingBytes = 3;
} // namespace

WritePlanner::WritePlanner(const DeviceProfile &profile) : m_profile(profile) {}

bool WritePlanner::inBootloader(quint32 address) const
{
    return address >= m_profile.startBootloader && address < m_profile.endBootloader;
}

bool WritePlanner::isBlank(quint32 word) const
{
    return (word & m_profile.blankValue) == m_profile.blankValue;
}

quint32 WritePlanner::skipBootloader(quint32 address) const
{
    return inBootloader(address) ? m_profile.endBootloader : address;
}

quint32 WritePlanner::findDataStart(quint32 address, const MemoryImage &image) const
{
    const quint32 w = m_profile.writeBlockSize;
    while (address < m_profile.endFlash) {
        if (!isBlank(image.programWord(m_profile.wordIndex(address)))) {
            if (!inBootloader(address))
                return address - address % w;
            address = skipBootloader(address);
            continue;
        }
        address = m_profile.nextWordAddress(address);
    }
    return m_profile.endFlash;
}

// Same answer as findDataStart(address) == address for a block-aligned address, without
// scanning on past the block when it is blank.
bool WritePlanner::writeBlockHasData(quint32 address, const MemoryImage &image) const
{
    const quint32 end = qMin<quint64>(quint64(address) + m_profile.writeBlockSize,
                                      m_profile.endFlash);
    for (quint32 a = address; a < end; a = m_profile.nextWordAddress(a)) {
        if (!inBootloader(a) && !isBlank(image.programWord(m_profile.wordIndex(a))))
            return true;
    }
    return false;
}

quint32 WritePlanner::findDataEnd(quint32 address, const MemoryImage &image) const
{
    while (address < m_profile.endFlash && writeBlockHasData(address, image))
        address += m_profile.writeBlockSize;
    return qMin(address, m_profile.endFlash);
}

static void logRanges(const char *what, const MemoryRangeList &list)
{
    for (const MemoryRange &r : list)
        qCDebug(lcOps, "%s(%X to %X)", what, r.start, r.end);
}

void WritePlanner::planWrite(MemoryRangeList &eraseList, MemoryRangeList &writeList,
                             quint32 start, quint32 end, const MemoryImage &image,
                             const MemoryImage *previous) const
{
    const quint32 e = m_profile.eraseBlockSize;
    const bool padToEraseBlocks =
        m_profile.family == DeviceFamily::Family14 && !m_profile.hasEraseCommand();

    quint32 a = start;
    while (a < end) {
        quint32 runStart = findDataStart(a, image);
        if (runStart >= end)
            break;
        quint32 runEnd = qMin(findDataEnd(runStart, image), end);
        if (padToEraseBlocks) {
            // Without an erase command a whole erase block is rewritten with blank words
            // where the image has no data, so writes must cover whole blocks.
            runStart -= runStart % e;
            if (runEnd % e)
                runEnd += e - runEnd % e;
        }
        writeList.append({runStart, runEnd});
        a = runEnd;
    }

    if (previous) {
        logRanges("unpruned write", writeList);
        pruneUnchanged(writeList, start, end, image, *previous);
        logRanges("pruned write", writeList);
    } else if (m_profile.family == DeviceFamily::Family32) {
        eraseList.append({m_profile.startFlash, m_profile.endFlash});
        splitWrites(writeList);
        return;
    }

    if (m_profile.hasEraseCommand())
        addEraseRanges(eraseList, writeList);

    if (m_writeConfig) {
        eraseConfigPageLast(eraseList);
        writeConfigBlockFirst(writeList);
        excludeBootloader(eraseList);
    } else {
        trimConfigPage(eraseList);
    }
    splitWrites(writeList);
}

bool WritePlanner::blockDiffers(const MemoryRange &block, const MemoryImage &image,
                                const MemoryImage &previous) const
{
    for (quint32 a = block.start; a < block.end; a = m_profile.nextWordAddress(a)) {
        const quint32 index = m_profile.wordIndex(a);
        if ((image.programWord(index) ^ previous.programWord(index)) & m_profile.blankValue)
            return true;
    }
    return false;
}

void WritePlanner::pruneUnchanged(MemoryRangeList &writeList, quint32 start, quint32 end,
                                  const MemoryImage &image, const MemoryImage &previous) const
{
    const quint32 e = m_profile.eraseBlockSize;
    MemoryRangeList pruned;
    quint32 a = start;
    while (a < end) {
        const MemoryRange page{a - a % e, a - a % e + e};
        if (blockDiffers(page, image, previous)) {
            for (const MemoryRange &r : writeList) {
                if (!(page.start < r.end && r.start < page.end))
                    continue;
                const MemoryRange part{qMax(r.start, page.start), qMin(r.end, page.end)};
                if (!pruned.isEmpty() && pruned.last().end == part.start)
                    pruned.last().end = part.end;
                else
                    pruned.append(part);
            }
        }
        a = page.end;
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
            eraseList.prepend({firstUntaken * e, (lastUntaken + 1) * e});
    }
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
    const MemoryRange boot{m_profile.startBootloader, m_profile.endBootloader};
    if (boot.isEmpty())
        return;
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
    qint64 maxWrite = qint64(m_profile.maxPacketSize()) - WriteOverheadBytes;
    if (m_profile.family == DeviceFamily::Family32)
        maxWrite -= Family32PaddingBytes;
    if (maxWrite / u / w > qint64(MaxBlocksPerWrite))
        maxWrite = w * u * MaxBlocksPerWrite;
    if (maxWrite < w * u) {
        // The bootloader cannot take a single write block in one request; cutting below a
        // block would give pieces that carry no block at all, so send one block a piece.
        qCWarning(lcOps, "Max packet size %u cannot hold one %lld-byte write block",
                  m_profile.maxPacketSize(), w * u);
        maxWrite = w * u;
    }
    return quint32(maxWrite);
}

void WritePlanner::splitWrites(MemoryRangeList &writeList) const
{
    const quint32 w = m_profile.writeBlockSize;
    const quint32 u = m_profile.bytesPerAddress;
    const quint32 maxWrite = maxWriteBytes();
    qCDebug(lcOps, "Max write packet size: %d bytes", int(maxWrite));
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

void WritePlanner::planErase(MemoryRangeList &eraseList) const
{
    eraseList.append({m_profile.startFlash, m_profile.endFlash});
    if (m_profile.family == DeviceFamily::Family32)
        return;
    if (m_writeConfig)
        eraseConfigPageLast(eraseList);
    else
        trimConfigPage(eraseList);
    excludeBootloader(eraseList);
}

void WritePlanner::planVerify(MemoryRangeList &list, quint32 start, quint32 end) const
{
    list.append({start, end});
    if (!m_writeConfig)
        trimConfigPage(list);
    excludeBootloader(list);
}
