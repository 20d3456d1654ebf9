/*
 * Reads program memory, EEPROM and configuration bytes from the marker into image slots, chunk by
 * chunk. readFlash and readBytes pipeline their requests: once a reply has arrived, the request
 * for the next chunk is sent before that reply is unpacked. A failed receive that ProgressRule
 * calls mendable goes to askAgain, where the shared LineAdaptation decides whether to retry and
 * how large the next chunk may be. readRanges makes several program reads count as one through
 * m_batchDone and m_batchTotal, and the shared AbortToken is checked at chunk boundaries.
 */
#include "devicereader.h"

#include "bootlink.h"
#include "bootpacket.h"
#include "deviceprofile.h"
#include "familytraits.h"
#include "imageslots.h"
#include "memoryimage.h"
#include "opslog.h"
#include "opstext.h"
#include "result.h"

namespace {
// Configuration reads stay small whatever the reply size the line allows.
constexpr qint64 ConfigChunkLimit = 250;
// Reply time-out on top of the line time of twice the chunk (escaping can double it).
constexpr int ReplySlackMs = 500;
} // namespace

DeviceReader::DeviceReader(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                           LineAdaptation &adaptation, QObject *parent)
    : QObject(parent), m_profile(profile), m_link(link), m_abort(abort), m_adaptation(adaptation)
{
}

// Only sets the shared token; a running read notices it at its next chunk boundary.
void DeviceReader::AbortOperation()
{
    m_abort.request();
}

void DeviceReader::setMaxPacketSize(qint32 bytes)
{
    // Whole program words only: a reply that ends inside a word would shift every word of
    // the next chunk by the bytes left over.
    const FamilyTraits &traits = familyTraits(m_profile.family);
    const qint32 word = qint32(traits.wireBytesPerWord);
    // For example, with 3 wire bytes per word and a family maximum above it, a request of 1000
    // becomes 999, and one of 2 is raised to 3.
    const qint32 capped = qMin(bytes, traits.maxReplyBytes);
    // Below one program word no request could advance through a range.
    m_adaptation.setReadLimit(qMax(capped - capped % word, word));
}

quint32 DeviceReader::bytesPerSlot() const
{
    return familyTraits(m_profile.family).wireBytesPerWord;
}

// Cuts one program read from the bytes left to end, capped at limit and cut to whole wire words.
// With 2 addresses and 3 bytes per word and one reply byte per count, 100 addresses left are 150
// bytes; a limit of 64 cuts that to 63 bytes, count 63, 42 addresses. A limit below one word gives
// 0 addresses.
DeviceReader::Chunk DeviceReader::flashChunk(quint32 address, quint32 end, qint32 limit) const
{
    const FamilyTraits &traits = familyTraits(m_profile.family);
    const quint32 wordBytes = traits.wireBytesPerWord;
    const quint32 remaining = (end - address) / traits.addressesPerWord * wordBytes;
    Chunk c;
    c.bytes = qMin(remaining, quint32(limit));
    c.bytes -= c.bytes % wordBytes;
    c.count = c.bytes / traits.replyBytesPerCount;
    c.addresses = c.bytes / wordBytes * traits.addressesPerWord;
    c.replyBytes = c.count * traits.replyBytesPerCount;
    return c;
}

// Adds the wait the adaptation currently grants this kind of request, starting from ReplySlackMs,
// to the line time of twice the chunk; askAgain adds the request's own send time on top.
int DeviceReader::replyTimeoutMs(LineAdaptation::Request kind, quint32 chunkBytes) const
{
    return int(m_link.transmitTimeMs(2 * qint64(chunkBytes))
               + m_adaptation.replyWaitMs(kind, ReplySlackMs));
}

// Puts the failure text out itself, so a caller that gets false returns WriteFailed without
// further text. Only a closed port's text names the reason.
bool DeviceReader::sendRequest(const QByteArray &frame)
{
    const Result sent = m_link.writePacket(frame);
    if (sent == Result::Success)
        return true;
    emit StatusMessage(sent == Result::PortClosed
                           ? QStringLiteral("Can't write to serial port: ") + BootLink::errorText(sent)
                           : QStringLiteral("Can't write to serial port."));
    return false;
}

// Checked before any request, so a read that would not fit leaves dst untouched and sends nothing.
bool DeviceReader::refuseOutsideImage(std::size_t needed, std::size_t available, quint32 start)
{
    if (needed <= available)
        return false;
    qCWarning(lcOps, "Read of %zu slots at %X does not fit the %zu slots left in the image",
              needed, start, available);
    emit StatusMessage(QStringLiteral("Read failure: ")
                       + BootLink::errorText(Result::RangeOutsideImage));
    return true;
}

// Packs each group of wire bytes into one slot, low byte first: with 3 bytes per slot, bytes 12 34
// 56 give 0x563412. It returns the slot count that replyBytes claims, not the count written, so
// the caller's slot index moves on by the same amount even when the reply was short or dst ran
// out.
std::size_t DeviceReader::unpackProgram(const QByteArray &reply, quint32 replyBytes,
                                        std::span<quint32> dst) const
{
    const quint32 group = bytesPerSlot();
    const std::size_t slotCount = replyBytes / group;
    const auto *bytes = reinterpret_cast<const quint8 *>(reply.constData());
    for (std::size_t i = 0; i < slotCount && i < dst.size(); ++i) {
        if (qsizetype((i + 1) * group) > reply.size())
            break; // a short reply leaves the rest of its slots as they were
        quint32 word = 0;
        for (quint32 b = 0; b < group; ++b)
            word |= quint32(bytes[i * group + b]) << (8 * b);
        dst[i] = word;
    }
    return slotCount;
}

Result DeviceReader::receiveOnce(LineAdaptation::Request kind, QByteArray &reply,
                                 const Chunk &chunk, int extraTimeoutMs)
{
    // A reply of another length is a failed receive: a short one would leave stale words in
    // the image reported as read, and one byte gained or lost keeps the packet CRC.
    const Result result = m_link.readPacketOfLength(
        reply, replyTimeoutMs(kind, chunk.bytes) + extraTimeoutMs, chunk.replyBytes);
    // Only a success is reported to the adaptation here; failures reach it through nextAttempt in
    // askAgain.
    if (result == Result::Success)
        m_adaptation.succeeded(kind);
    return result;
}

// Retries one chunk until it arrives or the adaptation stops. Each round lets nextAttempt judge
// the failure, cuts the chunk again at the same address to the current size, and sends a fresh
// request. chunk is updated in place, so the caller stores the reply and advances by what was
// really asked for.
Result DeviceReader::askAgain(LineAdaptation::Request kind, Result result, QByteArray &reply,
                              quint32 address, Chunk &chunk, const Rechunk &rechunk,
                              const FrameOf &frameOf)
{
    while (result != Result::Success) {
        if (const Result stop = m_adaptation.nextAttempt(kind, result, chunk.bytes, m_abort);
            stop != Result::Success) {
            if (stop != Result::Aborted)
                qCWarning(lcOps, "Read at %X failed (%s); giving up", address,
                          qPrintable(BootLink::errorText(result)));
            // An abort stays silent here; the caller writes its text with the address.
            return stop;
        }
        const qint64 limit = m_adaptation.size(kind).bytes();
        if (limit < chunk.bytes)
            qCWarning(lcOps, "Read at %X: reply of %u bytes failed; reading on in chunks of %lld bytes",
                      address, chunk.replyBytes, limit);
        // A smaller chunk ends earlier, and the caller's next chunk starts at its end, so no
        // addresses are skipped.
        chunk = rechunk(address, qint32(limit));
        qCWarning(lcOps, "Read at %X failed (%s); asking again (retry %d)", address,
                  qPrintable(BootLink::errorText(result)), m_adaptation.retries());
        const QByteArray frame = frameOf(address, chunk);
        if (!sendRequest(frame))
            return Result::WriteFailed;
        // The link's exchange rule: the reply may start only once the request is through.
        result = receiveOnce(kind, reply, chunk, int(m_link.transmitTimeMs(frame.size())));
    }
    return result;
}

// Puts the text out and passes the result on, so a caller can fail in one step.
Result DeviceReader::failRead(Result result)
{
    emit StatusMessage(QStringLiteral("Read failure: ") + BootLink::errorText(result));
    return result;
}

// Reads program memory from start up to end into dst, from its first slot. The first request goes
// out before the loop. After that, each turn receives the current reply and, if more remains,
// sends the next request before unpacking. Progress counts the wire bytes of whole chunks and ends
// at total.
Result DeviceReader::readFlash(std::span<quint32> dst, quint32 start, quint32 end)
{
    qCDebug(lcOps, "Reading %X to %X (%d bytes)", start, end,
            int(qint64(end - start) * m_profile.safeBytesPerAddress()));
    if (start >= end)
        return Result::Success;
    // Counted with the profile's word index, so a range that ends inside a word still counts that
    // word's slot.
    const std::size_t needed =
        m_profile.wordIndex(end - 1) - m_profile.wordIndex(start) + 1;
    if (refuseOutsideImage(needed, dst.size(), start))
        return Result::RangeOutsideImage;

    const int family = m_profile.family;
    const qint64 total = flashBytes(start, end);
    qint64 done = 0;
    const LineAdaptation::Request kind = LineAdaptation::Request::FlashRead;
    PacketSize &size = m_adaptation.size(kind);
    size.fit(LineAdaptation::SmallestReadBytes, m_adaptation.readLimit(),
             familyTraits(family).wireBytesPerWord);
    const Rechunk rechunk = [this, end](quint32 a, qint32 l) { return flashChunk(a, end, l); };
    const FrameOf frameOf = [family](quint32 a, const Chunk &c) {
        return BootPacket::readFlash(family, a, quint16(c.count)).frame();
    };
    // A chunk with no addresses would send the same request forever, so it fails with NoProgress
    // instead.
    auto cannotAdvance = [this](const Chunk &chunk, quint32 address) {
        if (chunk.addresses > 0)
            return false;
        // A range that ends inside a program word leaves a piece no request can cover.
        qCWarning(lcOps, "Read at %X cannot cover a whole program word", address);
        failRead(Result::NoProgress);
        return true;
    };
    quint32 address = start;
    Chunk current = rechunk(start, qint32(size.bytes()));
    if (cannotAdvance(current, start))
        return Result::NoProgress;
    emit StatusMessage(QStringLiteral("Reading address: ") + hexAddress(start));
    if (!sendRequest(frameOf(start, current)))
        return Result::WriteFailed;
    std::size_t slot = 0;

    QByteArray reply;
    for (;;) {
        // Judged before receiving, from the chunk as requested. Once the final reply is in, no
        // abort is checked here, so a complete read is kept.
        const bool wasLast = address + current.addresses >= end;
        Result result = receiveOnce(kind, reply, current, 0);
        if (!wasLast) {
            // The idle hook runs before the next request is sent, so an abort seen here sends
            // nothing more.
            m_link.serveIdle();
            if (m_abort.requested()) {
                emit StatusMessage(QStringLiteral("Read aborted at: ")
                                   + hexAddress(address + current.addresses));
                return Result::Aborted;
            }
        }
        // Only failures that ProgressRule calls mendable are asked again; any other ends the read
        // at once.
        if (result != Result::Success && ProgressRule::mendable(result)) {
            // The first attempt was the pipelined request; the retries follow on their own.
            result = askAgain(kind, result, reply, address, current, rechunk, frameOf);
            if (result == Result::Aborted) {
                emit StatusMessage(QStringLiteral("Read aborted at: ") + hexAddress(address));
                return Result::Aborted;
            }
        }
        // WriteFailed comes from sendRequest, directly or in askAgain, which has already put its
        // text out.
        if (result == Result::WriteFailed)
            return result; // its text is out already
        if (result != Result::Success)
            return failRead(result);
        const quint32 nextAddress = address + current.addresses;
        // The last chunk needs no further request, so it is unpacked and the count ends at total.
        if (nextAddress >= end) {
            unpackProgram(reply, current.replyBytes, dst.subspan(slot));
            reportProgress(total, total);
            return Result::Success;
        }
        // Cut at the size as it stands now, which askAgain may have lowered.
        const Chunk next = rechunk(nextAddress, qint32(size.bytes()));
        if (cannotAdvance(next, nextAddress))
            return Result::NoProgress;
        emit StatusMessage(QStringLiteral("Reading address: ") + hexAddress(nextAddress) + u'h');
        if (!sendRequest(frameOf(nextAddress, next)))
            return Result::WriteFailed;
        // Unpacked only after the next request is on its way; slot advances by the slots this
        // reply claims.
        slot += unpackProgram(reply, current.replyBytes, dst.subspan(slot));
        done += current.bytes;
        reportProgress(done, total);
        // A second check, after the next request has gone out, stops the read before it waits for
        // that reply.
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Read aborted at: ") + hexAddress(nextAddress));
            return Result::Aborted;
        }
        address = nextAddress;
        current = next;
    }
}

Result DeviceReader::readEeprom(std::span<quint32> dst, quint32 start, quint32 end)
{
    return readBytes(ByteMemory::Eeprom, dst, start, end);
}

Result DeviceReader::readConfig(std::span<quint32> dst, quint32 start, quint32 end)
{
    return readBytes(ByteMemory::Config, dst, start, end);
}

QByteArray DeviceReader::byteRequest(ByteMemory kind, quint32 address, quint32 count) const
{
    if (kind == ByteMemory::Eeprom)
        return BootPacket::readEeprom(address, quint16(count)).frame();
    // Configuration bytes are read with ReadFlash at their own addresses, never through the
    // 32-bit family's program-memory alias.
    BootPacket request(BootPacket::ReadFlash);
    request.setAddress(address);
    // Where the family counts in words, the count is given in words, rounded up: 4 bytes ask for 2
    // words, 5 bytes for 3.
    request.setCount(quint16(configWordsFor(count)));
    return request.frame();
}

bool DeviceReader::configInWords() const
{
    return familyTraits(m_profile.family).configReadCountsWords;
}

quint32 DeviceReader::configWordsFor(quint32 count) const
{
    // The 24-bit family counts ReadFlash in program words of two addresses, whatever the space.
    return configInWords() ? (count + 1) / 2 : count;
}

// The reply length to expect. Word-counted configuration reads come back as whole wire words, so 5
// bytes asked are 3 words of bytesPerSlot bytes each; everything else is one byte per address.
quint32 DeviceReader::replyBytesFor(ByteMemory kind, quint32 count) const
{
    if (kind == ByteMemory::Config && configInWords())
        return configWordsFor(count) * bytesPerSlot();
    return count;
}

QByteArray DeviceReader::bytesOfReply(ByteMemory kind, const QByteArray &reply,
                                      quint32 count) const
{
    if (kind == ByteMemory::Eeprom || !configInWords())
        return reply;
    // Each 3-byte word holds the even address's byte, then the odd one's, then nothing.
    QByteArray bytes;
    for (qsizetype i = 0; i + 1 < reply.size(); i += bytesPerSlot())
        bytes.append(reply.at(i)).append(reply.at(i + 1));
    // Cuts off the spare byte of an odd count: 5 bytes asked take 3 words and yield 6 bytes, cut
    // back to 5.
    return bytes.left(count);
}

void DeviceReader::storeBytes(ByteMemory kind, const QByteArray &reply, quint32 address,
                              quint32 count, std::span<quint32> dst, std::size_t &slot) const
{
    // Capped at the reply's length, so a short reply stores fewer bytes and is not read past its
    // end.
    const quint32 n = qMin(count, quint32(reply.size()));
    for (quint32 i = 0; i < n && slot < dst.size(); ++i) {
        const quint32 byte = quint8(reply.at(i));
        if (kind == ByteMemory::Eeprom) {
            dst[slot++] = byte;
            continue;
        }
        const quint32 a = address + i;
        const quint32 value = byte & m_profile.configWord(a).implementedBits;
        // Configuration packs two addresses into one slot: the even address's byte is low, the odd
        // one's is high, each masked to its implemented bits. slot advances only after an odd
        // address, so a chunk that ends on an even address leaves its slot for the next chunk's
        // odd byte.
        if (a % 2 == 0) {
            dst[slot] = value;
        } else {
            dst[slot] |= value << 8;
            ++slot;
        }
    }
}

// One address per byte. A limit below 1 is raised to 1, so each chunk advances. For example, 300
// configuration bytes left with a limit of 250 give 250 bytes, asked for as 125 words where the
// family counts in words.
DeviceReader::Chunk DeviceReader::byteChunk(ByteMemory kind, quint32 address, quint32 end,
                                             qint32 limit) const
{
    Chunk c;
    c.bytes = quint32(qMin<qint64>(end - address, qMax(limit, 1)));
    c.count = kind == ByteMemory::Config ? configWordsFor(c.bytes) : c.bytes;
    c.addresses = c.bytes;
    c.replyBytes = replyBytesFor(kind, c.bytes);
    return c;
}

Result DeviceReader::readBytes(ByteMemory kind, std::span<quint32> dst, quint32 start, quint32 end)
{
    if (start >= end)
        return Result::Success;
    // One slot per EEPROM byte, and one per even and odd pair for configuration: 0x301 to 0x305
    // covers the pairs at 0x300, 0x302 and 0x304, so 3 slots.
    const std::size_t needed = kind == ByteMemory::Eeprom
        ? end - start
        : ((end - 1) - (start & ~1u)) / 2 + 1;
    if (refuseOutsideImage(needed, dst.size(), start))
        return Result::RangeOutsideImage;

    const LineAdaptation::Request request = kind == ByteMemory::Eeprom
        ? LineAdaptation::Request::EepromRead
        : LineAdaptation::Request::ConfigRead;
    PacketSize &size = m_adaptation.size(request);
    // Configuration chunks stay within ConfigChunkLimit, in steps of single bytes, whatever the
    // read limit is.
    size.fit(LineAdaptation::SmallestReadBytes,
             kind == ByteMemory::Eeprom ? m_adaptation.readLimit() : qint32(ConfigChunkLimit), 1);
    const Rechunk rechunk = [this, kind, end](quint32 a, qint32 l) {
        return byteChunk(kind, a, end, l);
    };
    const FrameOf frameOf = [this, kind](quint32 a, const Chunk &c) {
        return byteRequest(kind, a, c.bytes);
    };
    auto logLength = [](qsizetype received, quint32 expected) {
        if (received == qsizetype(expected))
            qCDebug(lcOps, "Received %d bytes, expected %d", int(received), int(expected));
        else
            qCWarning(lcOps, "Received %d bytes, expected %d", int(received), int(expected));
    };
    auto fail = [this](quint32 chunkStart, Result result) {
        emit StatusMessage(QStringLiteral("Read failure at ") + hexAddress(chunkStart)
                           + QStringLiteral(": ") + BootLink::errorText(result));
        return result;
    };
    auto aborted = [this](quint32 address) {
        emit StatusMessage(QStringLiteral("Read aborted at: ") + hexAddress(address));
        return Result::Aborted;
    };

    quint32 chunkStart = start;
    Chunk current = rechunk(start, qint32(size.bytes()));
    if (!sendRequest(frameOf(start, current)))
        return Result::WriteFailed;
    std::size_t slot = 0;

    QByteArray reply;
    for (;;) {
        const bool wasLast = chunkStart + current.addresses >= end;
        // The text names the next chunk's address and is skipped for the last chunk.
        if (!wasLast)
            emit StatusMessage(kind == ByteMemory::Eeprom
                                   ? QStringLiteral("Reading Tessary Settings... ")
                                   : QStringLiteral("Reading address: ")
                                       + hexAddress(chunkStart + current.addresses));
        Result result = receiveOnce(request, reply, current, 0);
        if (!wasLast) {
            m_link.serveIdle();
            if (m_abort.requested())
                return aborted(chunkStart + current.addresses);
        }
        // Every reply's length is logged before the retry decision; a mismatch is logged as a
        // warning.
        logLength(reply.size(), current.replyBytes);
        if (result != Result::Success && ProgressRule::mendable(result)) {
            result = askAgain(request, result, reply, chunkStart, current, rechunk, frameOf);
            if (result == Result::Aborted)
                return aborted(chunkStart);
        }
        if (result == Result::WriteFailed)
            return result; // its text is out already
        if (result != Result::Success)
            return fail(chunkStart, result);
        const quint32 nextAddress = chunkStart + current.addresses;
        if (nextAddress >= end) {
            // Configuration replies are turned into plain bytes first and then stored at their
            // addresses.
            storeBytes(kind, bytesOfReply(kind, reply, current.bytes), chunkStart,
                       current.bytes, dst, slot);
            emit Progress(end - start, end - start, ProgressUnit::Bytes);
            return Result::Success;
        }
        const Chunk next = rechunk(nextAddress, qint32(size.bytes()));
        if (!sendRequest(frameOf(nextAddress, next)))
            return Result::WriteFailed;
        storeBytes(kind, bytesOfReply(kind, reply, current.bytes), chunkStart, current.bytes,
                   dst, slot);
        // Progress counts addresses, which are bytes in these memories.
        emit Progress(nextAddress - start, end - start, ProgressUnit::Bytes);
        chunkStart = nextAddress;
        current = next;
        if (m_abort.requested())
            return aborted(chunkStart);
    }
}

// Reads each range into its own program slots of image and stops at the first failure. While it
// runs, reportProgress adds m_batchDone to each range's own count. Both batch values are reset at
// the end, so a later single read reports on its own.
Result DeviceReader::readRanges(MemoryImage &image, const MemoryRangeList &ranges)
{
    // Scattered blocks read back are one read to the person: one count from 0 to all of them.
    m_batchDone = 0;
    m_batchTotal = 0;
    for (const MemoryRange &r : ranges)
        m_batchTotal += flashBytes(r.start, r.end);
    Result result = Result::Success;
    for (const MemoryRange &r : ranges) {
        result = readFlash(ImageSlots::program(image, r.start), r.start, r.end);
        if (result != Result::Success)
            break;
        m_batchDone += flashBytes(r.start, r.end);
    }
    m_batchDone = 0;
    m_batchTotal = 0;
    return result;
}

// Counts whole words only: 10 addresses at 2 addresses and 3 bytes per word are 15 bytes. An empty
// or reversed range counts 0.
qint64 DeviceReader::flashBytes(quint32 start, quint32 end) const
{
    const FamilyTraits &traits = familyTraits(m_profile.family);
    return start < end ? qint64((end - start) / traits.addressesPerWord) * traits.wireBytesPerWord : 0;
}

// Inside readRanges, the count is offset by the ranges already read and measured against the batch
// total; otherwise the read's own numbers go out.
void DeviceReader::reportProgress(qint64 done, qint64 total)
{
    if (m_batchTotal > 0)
        emit Progress(m_batchDone + done, m_batchTotal, ProgressUnit::Bytes);
    else
        emit Progress(done, total, ProgressUnit::Bytes);
}
