/*
 * Erases and writes program memory, writes EEPROM and writes configuration bytes through the
 * bootloader link. A flash write goes through refusal checks, then the planner's erase and write
 * lists, then a bounds check of every write. Erasing (eraseRanges, downward through eraseBlocks)
 * comes next, and writing last (writeRanges, in pieces sized by the shared line adaptation). When
 * a flash write is lost, the writer uses its own DeviceReader on the same link to find out what
 * happened, then sends the write again, counts it as done, or erases and requeues the block.
 * EEPROM and configuration writes whose acknowledgement was lost are confirmed by reading them
 * back. The abort token and the line adaptation are shared with the session's other operations.
 */
#include "devicewriter.h"

#include "bootlink.h"
#include "bootpacket.h"
#include "deviceprofile.h"
#include "familytraits.h"
#include "memoryimage.h"
#include "opslog.h"
#include "opstext.h"
#include "result.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {
// The default wait for one erase acknowledgement, which the adaptation scales by the number of
// blocks in the request.
constexpr int EraseTimeoutMs = 1000;
// The EEPROM reply wait grows with the data, so 32 bytes get a base wait of 256 ms.
constexpr int EepromMsPerByte = 8;
constexpr int ConfigTimeoutMs = 1000;
// With an erase command, one request clears at most this many erase blocks.
constexpr int EraseBlocksPerRequest = 4;
// A WriteConfig request stops growing once it is this long (header included).
constexpr int ConfigRequestLimit = 63;
// Header bytes that a WriteEeprom request adds to its data, with room to spare.
constexpr qint64 EepromOverheadBytes = 9;
// The acknowledgement of a program-memory write comes after the flash is programmed: its first
// bytes within 1501 ms, the whole packet within a second more.
constexpr int FlashWriteWaitMs = 2500;
// EEPROM writes shrink no further than reads do: it has no write blocks of its own.
constexpr qint64 SmallestEepromWriteBytes = LineAdaptation::SmallestReadBytes;

// Half-open [start - end), matching how every range here is used.
QString rangeText(const MemoryRange &r)
{
    return u'[' + hexAddress(r.start) + QStringLiteral(" - ") + hexAddress(r.end) + u')';
}
} // namespace

// m_readBack shares the link, the abort token and the adaptation, so read-backs after a lost write
// take part in the same retry rules and sizes.
DeviceWriter::DeviceWriter(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                           LineAdaptation &adaptation, const WriteOptions &options,
                           QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_link(link)
    , m_abort(abort)
    , m_adaptation(adaptation)
    , m_planner(profile, options)
    , m_readBack(profile, link, abort, adaptation)
{
}

void DeviceWriter::AbortOperation()
{
    m_abort.request();
}

// An empty problem text means the bootloader region is sound. Every erase and write entry point
// checks this before doing anything.
Result DeviceWriter::refuseUnsoundRegion()
{
    const QString problem = m_profile.bootloaderRegionProblem();
    if (problem.isEmpty())
        return Result::Success;
    qCWarning(lcOps) << "Nothing erased or written:" << problem;
    emit StatusMessage(problem);
    return Result::BootloaderRegionUnsound;
}

// The overlap test is on half-open ranges. Example: guarded [0, 0x1000) and range [0x1000, 0x1800)
// do not overlap, because 0x1000 < 0x1000 is false.
Result DeviceWriter::checkEraseRange(const MemoryRange &range)
{
    const MemoryRange guarded = m_profile.protectedRegion();
    if (guarded.start < range.end && range.start < guarded.end) {
        emit StatusMessage(QStringLiteral("Erase refused at ") + hexAddress(range.end)
                           + QStringLiteral(": ") + rangeText(range)
                           + QStringLiteral(" reaches into the bootloader region ")
                           + rangeText(guarded));
        return Result::TouchesBootloader;
    }
    const quint32 e = m_profile.eraseBlockSize;
    // Both ends must lie on the erase-block grid, and a zero block size refuses any erase.
    if (e == 0 || range.start % e || range.end % e) {
        emit StatusMessage(QStringLiteral("Erase failure at ") + hexAddress(range.end)
                           + QStringLiteral(": ") + rangeText(range) + u' '
                           + BootLink::errorText(Result::EraseOffBlockGrid).toLower());
        return Result::EraseOffBlockGrid;
    }
    return Result::Success;
}

// Writes are checked for overlap only; they need not be on any grid.
Result DeviceWriter::checkWriteRange(const MemoryRange &range)
{
    const MemoryRange guarded = m_profile.protectedRegion();
    if (!(guarded.start < range.end && range.start < guarded.end))
        return Result::Success;
    emit StatusMessage(QStringLiteral("Write refused at ") + hexAddress(range.start)
                       + QStringLiteral(": ") + rangeText(range)
                       + QStringLiteral(" reaches into the bootloader region ")
                       + rangeText(guarded));
    return Result::TouchesBootloader;
}

// Example: e = 0x400 and writeBlockSize = 0x80 with 2 blocks give a count of 2 * 0x400 / 0x80 = 16
// write blocks.
QByteArray DeviceWriter::blankWriteRequest(quint32 address, quint32 blocks) const
{
    // Without an erase command a block is erased by writing blank words over all of it.
    const FamilyTraits &traits = familyTraits(m_profile.family);
    const quint32 e = m_profile.eraseBlockSize;
    const quint32 end = address + blocks * e;
    QByteArray data;
    data.reserve(qsizetype(blocks) * e * traits.wireBytesPerWord);
    // Each word is sent as its wire bytes of the blank value, low byte first, one word for every
    // addressesPerWord addresses.
    for (quint32 a = address; a < end; a += traits.addressesPerWord) {
        for (quint32 b = 0; b < traits.wireBytesPerWord; ++b)
            data.append(char((m_profile.blankValue >> (8 * b)) & 0xFF));
    }
    BootPacket request(BootPacket::WriteFlash);
    request.setAddress(address);
    request.append(data);
    // The caller keeps blocks within blankWriteBlocksPerRequest(), so the count fits a byte.
    Q_ASSERT(blocks * e / m_profile.writeBlockSize <= WritePlanner::MaxBlocksPerWrite);
    request.setBlocks(quint8(blocks * e / m_profile.writeBlockSize));
    return request.frame();
}

// Whole erase blocks per range. It gives 0 when the block size is 0, so progress totals stay
// defined.
qint64 DeviceWriter::blocksOf(const MemoryRangeList &ranges) const
{
    qint64 blocks = 0;
    for (const MemoryRange &r : ranges)
        blocks += m_profile.eraseBlockSize ? r.size() / m_profile.eraseBlockSize : 0;
    return blocks;
}

Result DeviceWriter::eraseRange(quint32 start, quint32 end, const MemoryImage *image)
{
    return eraseRanges({{start, end}}, image);
}

// Adjacent ranges are joined only when they follow each other in list order, because nothing here
// sorts them. repair() sorts its list first.
Result DeviceWriter::eraseRanges(const MemoryRangeList &ranges, const MemoryImage *image)
{
    if (const Result refused = refuseUnsoundRegion(); refused != Result::Success)
        return refused;
    // Configuration kept in program memory goes only when it is about to be written back.
    MemoryRangeList kept = ranges;
    // The planner may trim the configuration page out of the copy, and image is what it uses to
    // decide.
    if (m_planner.leaveConfigPage(kept, image))
        qCInfo(lcOps, "The configuration page at %X is kept",
               m_profile.endFlash - m_profile.eraseBlockSize);
    MemoryRangeList joined;
    for (const MemoryRange &r : std::as_const(kept)) {
        if (r.isEmpty())
            continue;
        if (!joined.isEmpty() && joined.last().end == r.start)
            joined.last().end = r.end;
        else
            joined.append(r);
    }
    // Every range is checked before the first erase, so a refused list erases nothing.
    for (const MemoryRange &r : std::as_const(joined)) {
        if (const Result refused = checkEraseRange(r); refused != Result::Success)
            return refused;
    }
    // One tally covers every range, so progress runs from 0 to the total of all erase blocks.
    Tally tally{0, blocksOf(joined)};
    for (const MemoryRange &r : std::as_const(joined)) {
        // Printed high to low because eraseBlocks works downward from the end.
        qCDebug(lcOps, "Erasing %X to %X", r.end, r.start);
        const Result result = eraseBlocks(r, &tally);
        if (result != Result::Success)
            return result;
        // The abort is checked again after each range, so a range that finished is never followed
        // by a new one once an abort is set.
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Erase aborted at: ") + hexAddress(r.start));
            return Result::Aborted;
        }
    }
    return Result::Success;
}

// Works from the top of the range downward. Example: [0x1000, 0x3000), e = 0x400, 4 per request
// gives one request covering [0x2000, 0x3000), then one covering [0x1000, 0x2000). The erase
// command is given the group's highest block, top - e, and the blank write its lowest, top -
// blocks * e.
Result DeviceWriter::eraseBlocks(const MemoryRange &range, Tally *tally)
{
    const qint64 e = m_profile.eraseBlockSize;
    const qint64 perRequest = m_profile.hasEraseCommand() ? EraseBlocksPerRequest
                                                          : m_planner.blankWriteBlocksPerRequest();
    // Zero blocks per request would never advance top, so the erase is refused instead of looping.
    if (perRequest <= 0) {
        qCWarning(lcOps, "A blank-write request of %u bytes cannot hold one erase block",
                  m_profile.maxPacketSize());
        emit StatusMessage(QStringLiteral("Erase failure at ") + hexAddress(range.end)
                           + QStringLiteral(": ") + BootLink::errorText(Result::NoProgress));
        return Result::NoProgress;
    }

    const qint64 start = range.start;
    qint64 top = range.end;
    while (start < top) {
        // Whole blocks only (checkEraseRange), so at least one block is left here.
        const qint64 blocks = qMin(perRequest, (top - start) / e);
        emit StatusMessage(QStringLiteral("Erasing address: ") + hexAddress(top - e));
        m_link.serveIdle();
        // An abort that came before this step, or while events were served, erases nothing.
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Erase aborted at: ") + hexAddress(top));
            return Result::Aborted;
        }
        const QByteArray frame = m_profile.hasEraseCommand()
            ? BootPacket::eraseFlash(quint32(top - e), quint8(blocks)).frame()
            : blankWriteRequest(quint32(top - blocks * e), quint32(blocks));
        const Result result =
            sendUntilAcknowledged(LineAdaptation::Request::Erase, frame, EraseTimeoutMs, blocks);
        if (result == Result::Aborted) {
            emit StatusMessage(QStringLiteral("Erase aborted at: ") + hexAddress(top));
            return Result::Aborted;
        }
        if (result != Result::Success) {
            // Named by the blocks the request held: the top of the group is the first address
            // above it (the bootloader's start, for the first one), which no erase touched.
            const MemoryRange failed{quint32(top - blocks * e), quint32(top)};
            emit StatusMessage(QStringLiteral("Erase failure at ") + hexAddress(failed.start)
                               + QStringLiteral(" (erase blocks ") + rangeText(failed)
                               + QStringLiteral("): ") + BootLink::errorText(result));
            return result;
        }
        // eraseForRewrite passes no tally, so an erase made during recovery reports no progress.
        if (tally) {
            tally->done += blocks;
            emit Progress(tally->done, tally->total, ProgressUnit::Blocks);
        }
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Erase aborted at: ") + hexAddress(top));
            return Result::Aborted;
        }
        // Lowered only after the acknowledgement, so a failure or an abort leaves top at the
        // lowest block known to be erased.
        top -= blocks * e;
    }
    return Result::Success;
}

// Raw words, low byte first and not masked, unlike the CRCs the verifier computes.
QByteArray DeviceWriter::programData(const MemoryImage &image, quint32 start, quint32 end) const
{
    const quint32 bytesPerWord = familyTraits(m_profile.family).wireBytesPerWord;
    QByteArray data;
    data.reserve(qsizetype(m_profile.byteCountForRange(start, end)));
    for (quint32 a = start; a < end; a = m_profile.nextWordAddress(a)) {
        const quint32 word = image.programWord(m_profile.wordIndex(a));
        for (quint32 b = 0; b < bytesPerWord; ++b)
            data.append(char((word >> (8 * b)) & 0xFF));
    }
    return data;
}

// The reply's content is not used; only whether one came. Success is reported to the adaptation
// along with units, so later waits and sizes follow it.
Result DeviceWriter::exchangeOnce(LineAdaptation::Request kind, const QByteArray &frame,
                                  qint64 defaultWaitMs, qint64 units)
{
    if (const Result written = m_link.writePacket(frame); written != Result::Success)
        return written;
    // The reply can start only once the request is through.
    QByteArray reply;
    const qint64 timeoutMs =
        m_link.transmitTimeMs(frame.size()) + m_adaptation.replyWaitMs(kind, defaultWaitMs, units);
    // The wait is computed in 64 bits and clamped to fit the int that readPacket takes.
    const Result result = m_link.readPacket(reply, int(qMin<qint64>(timeoutMs, INT_MAX)));
    if (result == Result::Success)
        m_adaptation.succeeded(kind, units);
    return result;
}

// Suits requests whose effect does not change when repeated, since the identical frame is sent
// again after each failure.
Result DeviceWriter::sendUntilAcknowledged(LineAdaptation::Request kind, const QByteArray &frame,
                                           qint64 defaultWaitMs, qint64 units)
{
    // These requests are small and fixed: the size never shrinks, only the rule counts.
    m_adaptation.size(kind).fit(1, 1, 1);
    for (;;) {
        const Result result = exchangeOnce(kind, frame, defaultWaitMs, units);
        if (result == Result::Success)
            return result;
        if (const Result stop = m_adaptation.nextAttempt(kind, result, 1, m_abort);
            stop != Result::Success)
            return stop;
    }
}

Result DeviceWriter::failWrite(quint32 address, Result result)
{
    emit StatusMessage(QStringLiteral("Write failure at ") + hexAddress(address)
                       + QStringLiteral(": ") + BootLink::errorText(result));
    return result;
}

Result DeviceWriter::refuseImageWithoutData(const MemoryImage &image, quint32 address)
{
    if (image.hasProgramData())
        return Result::Success;
    qCWarning(lcOps, "Nothing erased or written: the image holds no program data");
    return failWrite(address, Result::NoProgramData);
}

// Nothing is erased until every planned write has passed checkWrites. Without an erase command,
// eraseList is not acted on here.
Result DeviceWriter::writeFlash(const MemoryImage &image, quint32 start, quint32 end,
                                const MemoryImage *previous, WritePlanner::BlankBlocks blank)
{
    if (const Result refused = refuseImageWithoutData(image, start); refused != Result::Success)
        return refused;
    if (const Result refused = refuseUnsoundRegion(); refused != Result::Success)
        return refused;
    MemoryRangeList eraseList, writeList;
    // previous and blank are handed to the planner, which decides from them what must be erased
    // and written.
    m_planner.planWrite(eraseList, writeList, start, end, image, previous, blank);

    qCDebug(lcOps, "Write Plan:");
    for (const MemoryRange &r : std::as_const(eraseList))
        qCDebug(lcOps, "  Erase (%X - %X]", r.end, r.start);
    for (const MemoryRange &r : std::as_const(writeList))
        qCDebug(lcOps, "  Write [%X - %X) (%u bytes)", r.start, r.end,
                m_profile.byteCountForRange(r.start, r.end));

    if (const Result refused = checkWrites(writeList); refused != Result::Success)
        return refused;
    if (m_profile.hasEraseCommand() && !eraseList.isEmpty()) {
        const Result result = eraseRanges(eraseList, &image);
        if (result != Result::Success)
            return result;
    }
    return writeRanges(image, writeList);
}

Result DeviceWriter::checkWrites(const MemoryRangeList &writeList)
{
    if (!writeList.isEmpty() && !m_planner.writeBlockFitsPacket()) {
        // WriteFlash counts whole blocks: a piece of a block would be sent with a count of 0
        // and silently not written, and a whole one overflows the bootloader's buffer.
        qCWarning(lcOps, "Requests of %u bytes cannot carry one write block",
                  m_profile.maxPacketSize());
        return failWrite(writeList.first().start, Result::WriteBlockTooLarge);
    }
    for (const MemoryRange &r : writeList) {
        if (const Result refused = checkWriteRange(r); refused != Result::Success)
            return refused;
    }
    return Result::Success;
}

// Writes for the rewrite blocks are planned one block at a time, and their erase lists are dropped
// because the erase list is built from both inputs below.
Result DeviceWriter::repair(const MemoryImage &image, const MemoryRangeList &eraseNeeded,
                            const MemoryRangeList &rewriteNeeded)
{
    // A repair makes the memory match the image: from one without program data it would
    // only erase the firmware.
    if (!eraseNeeded.isEmpty() || !rewriteNeeded.isEmpty()) {
        // The address named in a refusal is the first rewrite block, or the first erase block if
        // none needs rewriting.
        const MemoryRangeList &listed = rewriteNeeded.isEmpty() ? eraseNeeded : rewriteNeeded;
        if (const Result refused = refuseImageWithoutData(image, listed.first().start);
            refused != Result::Success)
            return refused;
    }
    if (const Result refused = refuseUnsoundRegion(); refused != Result::Success)
        return refused;
    MemoryRangeList writeList;
    for (const MemoryRange &block : rewriteNeeded) {
        MemoryRangeList unused, blockWrites;
        m_planner.planWrite(unused, blockWrites, block.start, block.end, image);
        writeList << blockWrites;
    }
    if (const Result refused = checkWrites(writeList); refused != Result::Success)
        return refused;

    // A block to write again is erased first, like one that must only be erased.
    MemoryRangeList eraseList = eraseNeeded + rewriteNeeded;
    // Sorting by start lets eraseRanges join neighbouring blocks into single ranges.
    std::sort(eraseList.begin(), eraseList.end(),
              [](const MemoryRange &a, const MemoryRange &b) { return a.start < b.start; });
    if (!eraseList.isEmpty()) {
        // Data left where the image is blank would pass for repaired if this went unchecked.
        const Result result = eraseRanges(eraseList, &image);
        if (result != Result::Success)
            return result;
    }
    return writeRanges(image, writeList);
}

// Plans and writes with no erase at all, so the memory must already be erased.
Result DeviceWriter::writeErased(const MemoryImage &image, quint32 start, quint32 end)
{
    if (const Result refused = refuseImageWithoutData(image, start); refused != Result::Success)
        return refused;
    if (const Result refused = refuseUnsoundRegion(); refused != Result::Success)
        return refused;
    MemoryRangeList unused, writeList;
    m_planner.planWrite(unused, writeList, start, end, image);
    if (const Result refused = checkWrites(writeList); refused != Result::Success)
        return refused;
    return writeRanges(image, writeList);
}

Result DeviceWriter::sendFlashWrite(const MemoryImage &image, const MemoryRange &piece)
{
    const BootPacket request = BootPacket::writeFlash(
        m_profile.family, piece.start, programData(image, piece.start, piece.end),
        int(m_profile.writeBlockSize), int(m_profile.bytesPerWordFlash));
    // request.blocks() is the write-block count the bootloader acts on, and it also scales the
    // acknowledgement wait.
    qCDebug(lcOps, "Writing [%X - %X) with %d bytes (%d blocks)", piece.start, piece.end,
            request.dataLength(), request.blocks());
    // The acknowledgement comes once the request is through and the flash is programmed.
    return exchangeOnce(LineAdaptation::Request::FlashWrite, BootLink::framePacket(request),
                        FlashWriteWaitMs, request.blocks());
}

// Example: 2 bytes per address, w = 0x80 and a size of 1000 bytes give 500 addresses, rounded down
// to 0x180. A size smaller than one block still gives w, and the piece never passes range.end.
MemoryRange DeviceWriter::nextPiece(const MemoryRange &range) const
{
    // Whole write blocks, the last piece of a range excepted.
    const quint32 u = m_profile.safeBytesPerAddress();
    const quint32 w = m_profile.writeBlockSize;
    const qint64 bytes = m_adaptation.size(LineAdaptation::Request::FlashWrite).bytes();
    const quint32 addresses = quint32(bytes / u) / w * w;
    return {range.start, quint32(qMin<qint64>(range.end, qint64(range.start) + qMax(addresses, w)))};
}

Result DeviceWriter::writeRanges(const MemoryImage &image, const MemoryRangeList &writeList)
{
    const qint64 blockBytes = qint64(m_profile.writeBlockSize) * m_profile.safeBytesPerAddress();
    // The FlashWrite size is bounded between one write block and the planner's maximum, in whole
    // write blocks, so nextPiece always yields whole blocks.
    m_adaptation.size(LineAdaptation::Request::FlashWrite)
        .fit(blockBytes, m_planner.maxWriteBytes(), blockBytes);
    FlashWriteRun run{image, {}, 0, 0};
    for (const MemoryRange &r : writeList) {
        // announce marks ranges whose first piece shows a status message. Ranges requeued by
        // eraseForRewrite are put in with it set to false.
        run.pending.append({r, true});
        run.total += m_profile.byteCountForRange(r.start, r.end);
    }
    if (writeList.isEmpty())
        emit Progress(0, 0, ProgressUnit::Bytes);
    while (!run.pending.isEmpty()) {
        PendingWrite &next = run.pending.first();
        const MemoryRange piece = nextPiece(next.range);
        // The abort is checked before each send, so a piece is either sent whole or not at all.
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(piece.start));
            return Result::Aborted;
        }
        if (next.announce) {
            emit StatusMessage(QStringLiteral("Flashing firmware to Tessary, Do not Disconnect. ")
                               + hexAddress(piece.start));
            next.announce = false;
        }
        Result result = sendFlashWrite(image, piece);
        if (result == Result::Success) {
            // Only the front range moves forward, and it leaves the queue once it is empty.
            next.range.start = piece.end;
            if (next.range.isEmpty())
                run.pending.removeFirst();
            run.done += m_profile.byteCountForRange(piece.start, piece.end);
            emit Progress(run.done, run.total, ProgressUnit::Bytes);
            continue;
        }
        // Recoveries are counted before nextAttempt, which may reset the bootloader, so
        // resumeAfterLostWrite can tell whether a reset happened since the lost request.
        const int resets = m_adaptation.recoveries();
        result = m_adaptation.nextAttempt(LineAdaptation::Request::FlashWrite, result,
                                          m_profile.byteCountForRange(piece.start, piece.end),
                                          m_abort);
        if (result == Result::Success) {
            // The read-back that follows tells what the lost request did; a late
            // acknowledgement taken for a later one would show in the verify after the write.
            m_link.waiveQuietAfterNextReply();
            m_link.waiveQuietBeforeReadBack();
            // The loop then continues from whatever the recovery left in the queue: the same
            // piece, later blocks, or requeued ranges first.
            result = resumeAfterLostWrite(run, piece, resets);
        }
        if (result == Result::Aborted) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(piece.start));
            return result;
        }
        if (result != Result::Success)
            return failWrite(piece.start, result);
    }
    return Result::Success;
}

// Example: with the image blank there, a blank block reads as AsSent, because AsSent is tested
// first. Blank is reported only where the image was not blank.
Result DeviceWriter::readBlockState(const MemoryImage &image, const MemoryRange &block,
                                    BlockState *state)
{
    const quint32 first = m_profile.wordIndex(block.start);
    // One slot per word from the block's first address to its last, indexed from first.
    std::vector<quint32> words(m_profile.wordIndex(block.end - 1) - first + 1, 0);
    const Result read = m_readBack.readFlash(words, block.start, block.end);
    if (read != Result::Success)
        return read;
    const quint32 mask = m_profile.blankValue;
    bool asSent = true;
    bool blank = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const quint32 found = words[i] & mask;
        asSent = asSent && found == (image.programWord(first + quint32(i)) & mask);
        blank = blank && found == mask;
    }
    *state = asSent ? BlockState::AsSent : blank ? BlockState::Blank : BlockState::Other;
    return Result::Success;
}

// Only the first word the image expects to be non-blank can tell whether the write happened. If
// every expected word is blank, it returns false with Success and leaves the decision to the
// block-by-block read.
bool DeviceWriter::firstWordStillBlank(const MemoryImage &image, const MemoryRange &block,
                                       Result *result)
{
    *result = Result::Success;
    const quint32 mask = m_profile.blankValue;
    for (quint32 a = block.start; a < block.end; a = m_profile.nextWordAddress(a)) {
        if ((image.programWord(m_profile.wordIndex(a)) & mask) == mask)
            continue;
        quint32 word = 0;
        *result = m_readBack.readFlash({&word, 1}, a, m_profile.nextWordAddress(a));
        return *result == Result::Success && (word & mask) == mask;
    }
    return false;
}

// The write is taken to have happened for a block that holds what was sent. A blank block is
// resent from there. A block holding anything else is rewritten after an erase, when the
// bootloader has an erase command.
Result DeviceWriter::resumeAfterLostWrite(FlashWriteRun &run, const MemoryRange &piece,
                                          int resetsBefore)
{
    // The request or its acknowledgement was lost, or the bootloader stopped while it wrote.
    // Block by block from the first not yet confirmed: a block that holds what was sent is
    // done; at the first blank one the write goes on; anything else was half written.
    const quint32 w = m_profile.writeBlockSize;
    PendingWrite &current = run.pending.first();
    // A bootloader that kept answering carried out a request whole or not at all, so the first
    // word it would have written tells a lost request from a lost acknowledgement. Only one
    // that stalled (and was reset since) may have stopped inside a block.
    if (m_adaptation.recoveries() == resetsBefore) {
        Result probe = Result::Success;
        const bool blank = firstWordStillBlank(
            run.image, {piece.start, qMin(piece.end, piece.start - piece.start % w + w)}, &probe);
        if (probe != Result::Success)
            return probe;
        // A reset on the way (the bootloader stalled while it was asked) calls for the blocks.
        if (blank && m_adaptation.recoveries() == resetsBefore) {
            qCWarning(lcOps, "Flash write at %X did not happen; sending it again", piece.start);
            // Returning Success with the queue unchanged makes writeRanges send the same piece
            // again.
            return Result::Success;
        }
    }
    for (quint32 b = piece.start; b < piece.end;) {
        const MemoryRange block{b, qMin(piece.end, b - b % w + w)};
        BlockState state = BlockState::Other;
        if (const Result read = readBlockState(run.image, block, &state); read != Result::Success)
            return read;
        if (state == BlockState::Blank) {
            qCWarning(lcOps, "Flash write at %X did not happen; sending it again", block.start);
            return Result::Success;
        }
        if (state == BlockState::Other) {
            // Without an erase command every write replaces its words whole.
            if (!m_profile.hasEraseCommand())
                return Result::Success;
            return eraseForRewrite(run, block.start);
        }
        qCWarning(lcOps, "Flash write at %X: the memory holds what was sent; counted as written",
                  block.start);
        // A confirmed block counts as written exactly as an acknowledged one would, in both the
        // queue and the progress.
        current.range.start = block.end;
        run.done += m_profile.byteCountForRange(block.start, block.end);
        emit Progress(run.done, run.total, ProgressUnit::Bytes);
        b = block.end;
    }
    // The queue entry is dropped only when the whole range is confirmed; otherwise its start now
    // sits at the first block not yet confirmed.
    if (current.range.isEmpty())
        run.pending.removeFirst();
    return Result::Success;
}

// Erases the whole erase block around block, then puts back in front of the queue what the erase
// removed and the queue does not already hold.
Result DeviceWriter::eraseForRewrite(FlashWriteRun &run, quint32 block)
{
    const quint32 e = m_profile.eraseBlockSize;
    const MemoryRange eraseBlock{block - block % e, block - block % e + e};
    qCWarning(lcOps, "Flash write at %X was cut short: erasing [%X - %X) and writing it again",
              block, eraseBlock.start, eraseBlock.end);
    if (const Result refused = checkEraseRange(eraseBlock); refused != Result::Success)
        return refused;
    if (const Result erased = eraseBlocks(eraseBlock, nullptr); erased != Result::Success)
        return erased;
    // What the erase took that is not still to be written goes back in first: the blocks
    // written before, by this run or an earlier one. The pending writes stay as they are, so
    // the block whose write was cut short is written again by them, after the others.
    MemoryRangeList unused, held;
    // The image's writes for the erased block, minus every pending range, are the data that only
    // earlier writes put there. Example: erase block [0x2000, 0x2400) with [0x2100, 0x3000)
    // pending requeues [0x2000, 0x2100).
    m_planner.planWrite(unused, held, eraseBlock.start, eraseBlock.end, run.image);
    MemoryRangeList rewrite;
    for (const MemoryRange &r : std::as_const(held)) {
        MemoryRangeList pieces{r};
        for (const PendingWrite &p : std::as_const(run.pending)) {
            MemoryRangeList rest;
            for (const MemoryRange &piece : std::as_const(pieces)) {
                if (piece.start < p.range.start)
                    rest.append({piece.start, qMin(piece.end, p.range.start)});
                if (piece.end > p.range.end)
                    rest.append({qMax(piece.start, p.range.end), piece.end});
            }
            pieces = rest;
        }
        rewrite << pieces;
    }
    // Prepended in reverse so they end up at the front of the queue in address order. run.total
    // grows by their bytes, so the progress total rises.
    for (qsizetype i = rewrite.size(); i-- > 0;) {
        const MemoryRange &r = rewrite.at(i);
        if (r.isEmpty())
            continue;
        run.pending.prepend({r, false});
        run.total += m_profile.byteCountForRange(r.start, r.end);
    }
    return Result::Success;
}

Result DeviceWriter::writeEeprom(std::span<const quint32> entries, quint32 start, quint32 end)
{
    // Example: a maximum packet of 64 bytes leaves 55 data bytes per request.
    const qint64 limit = qint64(m_profile.maxPacketSize()) - EepromOverheadBytes;
    qCDebug(lcOps, "Writing %X to %X (%d bytes)", start, end, int(end - start));
    qCDebug(lcOps, "maxWrite: %d", int(limit));
    if (start >= end)
        return Result::Success;
    // entries is indexed from startEeprom, so the whole range must lie within it.
    if (start < m_profile.startEeprom || end - m_profile.startEeprom > entries.size())
        return failWrite(start, Result::RangeOutsideImage);
    if (limit <= 0)
        return failWrite(start, Result::NoProgress);

    const LineAdaptation::Request kind = LineAdaptation::Request::EepromWrite;
    PacketSize &size = m_adaptation.size(kind);
    size.fit(SmallestEepromWriteBytes, limit, 1);
    const quint32 first = start;
    while (start < end) {
        emit StatusMessage(QStringLiteral("Writing Settings to Tessary, Do not Disconnect"));
        m_link.serveIdle();
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(start));
            return Result::Aborted;
        }
        // The count is recomputed on each pass, so a retry after the adaptation shrinks the size
        // sends fewer bytes from the same start.
        const quint32 count = quint32(qMin<qint64>(size.bytes(), end - start));
        QByteArray data;
        data.reserve(count);
        for (quint32 a = start; a < start + count; ++a)
            data.append(char(entries[a - m_profile.startEeprom] & 0xFF));
        qCDebug(lcOps, "Writing %X with %d bytes", start, int(count));
        m_link.serveIdle();
        Result result = exchangeOnce(kind, BootPacket::writeEeprom(start, data).frame(),
                                     EepromMsPerByte * qint64(count), count);
        if (result != Result::Success) {
            // EEPROM bytes written twice are written once: the request is simply sent again.
            const Result stop = m_adaptation.nextAttempt(kind, result, count, m_abort);
            if (stop == Result::Success)
                continue;
            if (stop == Result::Aborted) {
                emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(start));
                return stop;
            }
            // When the rule gives up, a read-back that shows the bytes in place still counts the
            // chunk as written, and the loop moves on.
            if (!eepromHoldsSent(start, data, stop))
                return failWrite(start, stop);
        }
        start += count;
        // Progress is counted from the first address, so it reaches end - first on success.
        emit Progress(start - first, end - first, ProgressUnit::Bytes);
    }
    return Result::Success;
}

Result DeviceWriter::writeConfig(std::span<const quint32> configSlots)
{
    const QList<ConfigWord> &words = m_profile.configWords;
    if (words.isEmpty())
        return Result::Success;
    qCDebug(lcOps, "Writing %X to %X (%d bytes)", words.first().address, words.last().address,
            int(words.last().address - words.first().address));

    qsizetype i = 0;
    // Configuration words at consecutive addresses are sent together in one request, and a gap in
    // the addresses starts a new one.
    while (i < words.size()) {
        const quint32 address = words.at(i).address;
        emit StatusMessage(QStringLiteral("Writing address: ") + hexAddress(address));
        m_link.serveIdle();
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(address));
            return Result::Aborted;
        }
        BootPacket request(BootPacket::WriteConfig);
        request.setAddress(address);
        quint32 expected = address;
        while (i < words.size() && request.size() <= ConfigRequestLimit
               && words.at(i).address == expected) {
            const quint32 offset = expected - m_profile.startConfig;
            if (expected < m_profile.startConfig || offset / 2 >= configSlots.size())
                return failWrite(expected, Result::RangeOutsideImage);
            const quint32 slot = configSlots[offset / 2];
            // Each slot holds two bytes: the even address is the low byte, the odd one the high
            // byte. Example: offset 3 takes slot 1's high byte.
            request.append(char(offset % 2 ? (slot >> 8) & 0xFF : slot & 0xFF));
            ++expected;
            ++i;
        }
        qCWarning(lcOps, "Writing address %X with %d bytes of data", address, int(request.size()));
        m_link.serveIdle();
        const Result result = sendUntilAcknowledged(LineAdaptation::Request::ConfigWrite,
                                                    request.frame(), ConfigTimeoutMs);
        if (result == Result::Aborted) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(address));
            return result;
        }
        // The read-back is compared against the data bytes only; the header is stripped.
        if (result != Result::Success
            && !configHoldsSent(
                address, request.mid(BootPacket::headerLength(BootPacket::WriteConfig)), result))
            return failWrite(address, result);
    }
    return Result::Success;
}

// Returns true only when the read-back succeeds and readAndCompare reports a match; every other
// path counts the write as failed.
bool DeviceWriter::confirmedByReadBack(const char *what, quint32 address, Result result,
                                       const std::function<Result(bool *holds)> &readAndCompare)
{
    // Nothing went out whole, or the person stopped the work: there is nothing to confirm.
    if (lineFailed(result) || result == Result::Aborted || m_abort.requested())
        return false;
    qCWarning(lcOps, "%s at %X: no acknowledgement (%s); reading it back", what, address,
              qPrintable(BootLink::errorText(result)));
    bool holds = false;
    const Result read = readAndCompare(&holds);
    if (read != Result::Success) {
        qCWarning(lcOps, "%s at %X: read-back failed (%s); the write failed", what, address,
                  qPrintable(BootLink::errorText(read)));
        return false;
    }
    if (holds)
        qCWarning(lcOps, "%s at %X: the memory holds what was sent; counted as written", what,
                  address);
    else
        qCWarning(lcOps, "%s at %X: the memory does not hold what was sent; the write failed", what,
                  address);
    return holds;
}

bool DeviceWriter::eepromHoldsSent(quint32 start, const QByteArray &data, Result result)
{
    // holds is computed even if the read failed, but confirmedByReadBack ignores it when the
    // returned result is not Success.
    return confirmedByReadBack("EEPROM write", start, result, [&](bool *holds) {
        std::vector<quint32> bytes(std::size_t(data.size()), 0);
        const Result read = m_readBack.readEeprom(bytes, start, start + quint32(data.size()));
        *holds = true;
        for (qsizetype i = 0; i < data.size(); ++i)
            *holds = *holds && (bytes[std::size_t(i)] & 0xFF) == quint8(data.at(i));
        return read;
    });
}

bool DeviceWriter::configHoldsSent(quint32 start, const QByteArray &data, Result result)
{
    return confirmedByReadBack("Configuration write", start, result, [&](bool *holds) {
        // Configuration reads start on an even address: a slot holds an even and an odd byte.
        const quint32 from = start & ~1u;
        const quint32 end = start + quint32(data.size());
        // Example: start 0x300003 with 3 bytes reads from 0x300002 to 0x300006 into (4 + 1) / 2 =
        // 2 slots. Byte 0x300003 is slot 0's high byte, and 0x300004 and 0x300005 are slot 1's low
        // and high bytes.
        std::vector<quint32> pairs((end - from + 1) / 2, 0);
        const Result read = m_readBack.readConfig(pairs, from, end);
        *holds = true;
        for (qsizetype i = 0; i < data.size(); ++i) {
            const quint32 a = start + quint32(i);
            // (a - from) / 2 picks the slot, and the odd address takes its high byte.
            const quint32 got = (pairs[(a - from) / 2] >> (a % 2 ? 8 : 0)) & 0xFF;
            // Bits the device does not implement read back as 0.
            const quint32 sent = quint8(data.at(i)) & m_profile.configWord(a).implementedBits;
            *holds = *holds && got == sent;
        }
        return read;
    });
}
