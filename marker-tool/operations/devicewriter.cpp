#include "devicewriter.h"

#include "bootlink.h"
#include "bootpacket.h"
#include "deviceprofile.h"
#include "familytraits.h"
#include "linkclock.h"
#include "memoryimage.h"
#include "opslog.h"
#include "opstext.h"
#include "result.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int EraseRetries = 5;
constexpr int EraseTimeoutMs = 1000;
constexpr int EepromRetries = 1;
constexpr int EepromMsPerByte = 8;
constexpr int ConfigRetries = 1;
constexpr int ConfigTimeoutMs = 1000;
constexpr int EraseBlocksPerRequest = 4;
// A WriteConfig request stops growing once it is this long (header included).
constexpr int ConfigRequestLimit = 63;
// Header bytes that a WriteEeprom request adds to its data, with room to spare.
constexpr qint64 EepromOverheadBytes = 9;
// The acknowledgement of a program-memory write comes after the flash is programmed.
constexpr int AcknowledgeWaitMs = 1501;
constexpr int AcknowledgeTimeoutMs = 1000;
// Program-memory writes that did not happen are sent again, at most this many times for one
// planned range (its halves included).
constexpr int FlashWriteRetries = 8;
constexpr qint64 NsPerMs = 1000000;

QString rangeText(const MemoryRange &r)
{
    return u'[' + hexAddress(r.start) + QStringLiteral(" - ") + hexAddress(r.end) + u')';
}
} // namespace

DeviceWriter::DeviceWriter(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                           const WriteOptions &options, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_link(link)
    , m_abort(abort)
    , m_planner(profile, options)
    , m_readBack(profile, link, abort)
{
}

void DeviceWriter::AbortOperation()
{
    m_abort.request();
}

Result DeviceWriter::refuseUnsoundRegion()
{
    const QString problem = m_profile.bootloaderRegionProblem();
    if (problem.isEmpty())
        return Result::Success;
    qCWarning(lcOps) << "Nothing erased or written:" << problem;
    emit StatusMessage(problem);
    return Result::BootloaderRegionUnsound;
}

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
    if (e == 0 || range.start % e || range.end % e) {
        emit StatusMessage(QStringLiteral("Erase failure at ") + hexAddress(range.end)
                           + QStringLiteral(": ") + rangeText(range) + u' '
                           + BootLink::errorText(Result::EraseOffBlockGrid).toLower());
        return Result::EraseOffBlockGrid;
    }
    return Result::Success;
}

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

QByteArray DeviceWriter::blankWriteRequest(quint32 address, quint32 blocks) const
{
    // Without an erase command a block is erased by writing blank words over all of it.
    const FamilyTraits &traits = familyTraits(m_profile.family);
    const quint32 e = m_profile.eraseBlockSize;
    const quint32 end = address + blocks * e;
    QByteArray data;
    data.reserve(qsizetype(blocks) * e * traits.wireBytesPerWord);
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

Result DeviceWriter::eraseRanges(const MemoryRangeList &ranges, const MemoryImage *image)
{
    if (const Result refused = refuseUnsoundRegion(); refused != Result::Success)
        return refused;
    // Configuration kept in program memory goes only when it is about to be written back.
    MemoryRangeList kept = ranges;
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
    Tally tally{0, blocksOf(joined)};
    for (const MemoryRange &r : std::as_const(joined)) {
        qCDebug(lcOps, "Erasing %X to %X", r.end, r.start);
        const Result result = eraseBlocks(r, tally);
        if (result != Result::Success)
            return result;
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Erase aborted at: ") + hexAddress(r.start));
            return Result::Aborted;
        }
    }
    return Result::Success;
}

Result DeviceWriter::eraseBlocks(const MemoryRange &range, Tally &tally)
{
    const qint64 e = m_profile.eraseBlockSize;
    const qint64 perRequest = m_profile.hasEraseCommand() ? EraseBlocksPerRequest
                                                          : m_planner.blankWriteBlocksPerRequest();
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
        QByteArray reply;
        const Result result = m_link.transaction(frame, reply, EraseRetries, EraseTimeoutMs);
        if (result != Result::Success) {
            emit StatusMessage(QStringLiteral("Erase failure at ") + hexAddress(top)
                               + QStringLiteral(": ") + BootLink::errorText(result));
            return result;
        }
        tally.done += blocks;
        emit Progress(tally.done, tally.total);
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Erase aborted at: ") + hexAddress(top));
            return Result::Aborted;
        }
        top -= blocks * e;
    }
    return Result::Success;
}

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

void DeviceWriter::waitForAcknowledgeBytes()
{
    // No events here: the window must not start anything while the flash is programmed.
    SerialLine *line = m_link.port();
    LinkClock &clock = m_link.clock();
    const LinkTimer timer(clock);
    for (;;) {
        const qint64 waiting = line->bytesAvailable();
        const qint64 left = AcknowledgeWaitMs - timer.elapsedMs();
        if (waiting >= 2 || left <= 0)
            return;
        if (waiting == 0)
            line->waitForReadyRead(int(qMin<qint64>(left, 50)));
        else
            clock.sleepNs(NsPerMs); // the second byte is a byte time away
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

Result DeviceWriter::writeFlash(const MemoryImage &image, quint32 start, quint32 end,
                                const MemoryImage *previous, WritePlanner::BlankBlocks blank)
{
    if (const Result refused = refuseImageWithoutData(image, start); refused != Result::Success)
        return refused;
    if (const Result refused = refuseUnsoundRegion(); refused != Result::Success)
        return refused;
    MemoryRangeList eraseList, writeList;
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

Result DeviceWriter::repair(const MemoryImage &image, const MemoryRangeList &eraseNeeded,
                            const MemoryRangeList &rewriteNeeded)
{
    // A repair makes the memory match the image: from one without program data it would
    // only erase the firmware.
    if (!eraseNeeded.isEmpty() || !rewriteNeeded.isEmpty()) {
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
    qCDebug(lcOps, "Writing [%X - %X) with %d bytes (%d blocks)", piece.start, piece.end,
            request.dataLength(), request.blocks());
    const Result result = m_link.writePacket(BootLink::framePacket(request));
    m_link.serveIdle();
    if (result != Result::Success)
        return result;
    waitForAcknowledgeBytes();
    QByteArray reply;
    return m_link.readPacket(reply, AcknowledgeTimeoutMs);
}

Result DeviceWriter::writePiecewise(const MemoryImage &image, const MemoryRange &range)
{
    // Without an acknowledgement the memory says whether a write happened. One that did not (a
    // request damaged on the way) is sent again while the flash can still take it, in halves of
    // whole write blocks: a shorter request gets through a noisy line more often, and writing
    // the same words twice leaves them as written once.
    const quint32 w = m_profile.writeBlockSize;
    MemoryRangeList pending{range};
    int failures = 0;
    while (!pending.isEmpty()) {
        const MemoryRange piece = pending.takeFirst();
        const Result result = sendFlashWrite(image, piece);
        if (result == Result::Success)
            continue;
        if (result == Result::WriteFailed || result == Result::Busy)
            return result;
        bool rewritable = false;
        if (flashHoldsSent(image, piece, result, &rewritable))
            continue;
        if (!rewritable || ++failures > FlashWriteRetries || m_abort.requested())
            return result;
        const quint32 blocks = w ? piece.size() / w : 0;
        if (blocks >= 2) {
            const quint32 middle = piece.start + blocks / 2 * w;
            pending.prepend({middle, piece.end});
            pending.prepend({piece.start, middle});
        } else {
            pending.prepend(piece);
        }
        qCWarning(lcOps, "Flash write at %X: sending it again (%d of %d)%s", piece.start, failures,
                  FlashWriteRetries, blocks >= 2 ? " in two halves" : "");
    }
    return Result::Success;
}

Result DeviceWriter::writeRanges(const MemoryImage &image, const MemoryRangeList &writeList)
{
    qint64 total = 0;
    for (const MemoryRange &r : std::as_const(writeList))
        total += m_profile.byteCountForRange(r.start, r.end);
    qint64 done = 0;
    for (const MemoryRange &r : std::as_const(writeList)) {
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(r.start));
            return Result::Aborted;
        }
        emit StatusMessage(QStringLiteral("Flashing firmware to Tessary, Do not Disconnect. ")
                           + hexAddress(r.start));
        if (const Result result = writePiecewise(image, r); result != Result::Success)
            return failWrite(r.start, result);
        done += m_profile.byteCountForRange(r.start, r.end);
        emit Progress(done, total);
    }
    if (writeList.isEmpty())
        emit Progress(0, 0);
    return Result::Success;
}

Result DeviceWriter::writeEeprom(std::span<const quint32> entries, quint32 start, quint32 end)
{
    const qint64 limit = qint64(m_profile.maxPacketSize()) - EepromOverheadBytes;
    qCDebug(lcOps, "Writing %X to %X (%d bytes)", start, end, int(end - start));
    qCDebug(lcOps, "maxWrite: %d", int(limit));
    if (start >= end)
        return Result::Success;
    if (start < m_profile.startEeprom || end - m_profile.startEeprom > entries.size())
        return failWrite(start, Result::RangeOutsideImage);
    if (limit <= 0)
        return failWrite(start, Result::NoProgress);

    const quint32 first = start;
    while (start < end) {
        emit StatusMessage(QStringLiteral("Writing Settings to Tessary, Do not Disconnect"));
        m_link.serveIdle();
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Write aborted at: ") + hexAddress(start));
            return Result::Aborted;
        }
        const quint32 count = quint32(qMin<qint64>(limit, end - start));
        QByteArray data;
        data.reserve(count);
        for (quint32 a = start; a < start + count; ++a)
            data.append(char(entries[a - m_profile.startEeprom] & 0xFF));
        qCDebug(lcOps, "Writing %X with %d bytes", start, int(count));
        m_link.serveIdle();
        QByteArray reply;
        const Result result =
            m_link.transaction(BootPacket::writeEeprom(start, data).frame(), reply, EepromRetries,
                               int(EepromMsPerByte * count));
        if (result != Result::Success && !eepromHoldsSent(start, data, result))
            return failWrite(start, result);
        start += count;
        emit Progress(start - first, end - first);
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
            request.append(char(offset % 2 ? (slot >> 8) & 0xFF : slot & 0xFF));
            ++expected;
            ++i;
        }
        qCWarning(lcOps, "Writing address %X with %d bytes of data", address, int(request.size()));
        m_link.serveIdle();
        QByteArray reply;
        const Result result =
            m_link.transaction(request.frame(), reply, ConfigRetries, ConfigTimeoutMs);
        if (result != Result::Success
            && !configHoldsSent(
                address, request.mid(BootPacket::headerLength(BootPacket::WriteConfig)), result))
            return failWrite(address, result);
    }
    return Result::Success;
}

bool DeviceWriter::confirmedByReadBack(const char *what, quint32 address, Result result,
                                       const std::function<Result(bool *holds)> &readAndCompare)
{
    // Nothing went out whole, or the person stopped the work: there is nothing to confirm.
    if (result == Result::WriteFailed || result == Result::Busy || result == Result::Aborted
        || m_abort.requested())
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

bool DeviceWriter::flashHoldsSent(const MemoryImage &image, const MemoryRange &range, Result result,
                                  bool *rewritable)
{
    *rewritable = false;
    return confirmedByReadBack("Flash write", range.start, result, [&](bool *holds) {
        const quint32 first = m_profile.wordIndex(range.start);
        std::vector<quint32> words(m_profile.wordIndex(range.end - 1) - first + 1, 0);
        const Result read = m_readBack.readFlash(words, range.start, range.end);
        // Flash writes only clear bits on an erased block: the words hold what was sent, or
        // the write did not happen (then they can still take it), or something else is there.
        // Without an erase command every write replaces its words whole.
        const quint32 mask = m_profile.blankValue;
        *holds = true;
        *rewritable = read == Result::Success;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const quint32 sent = image.programWord(first + quint32(i)) & mask;
            const quint32 found = words[i] & mask;
            if (sent != found)
                *holds = false;
            if ((sent & ~found) && m_profile.hasEraseCommand())
                *rewritable = false;
        }
        return read;
    });
}

bool DeviceWriter::eepromHoldsSent(quint32 start, const QByteArray &data, Result result)
{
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
        std::vector<quint32> pairs((end - from + 1) / 2, 0);
        const Result read = m_readBack.readConfig(pairs, from, end);
        *holds = true;
        for (qsizetype i = 0; i < data.size(); ++i) {
            const quint32 a = start + quint32(i);
            const quint32 got = (pairs[(a - from) / 2] >> (a % 2 ? 8 : 0)) & 0xFF;
            // Bits the device does not implement read back as 0.
            const quint32 sent = quint8(data.at(i)) & m_profile.configWord(a).implementedBits;
            *holds = *holds && got == sent;
        }
        return read;
    });
}
