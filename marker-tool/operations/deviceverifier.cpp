/*
 * Checks program memory against an image by comparing the bootloader's per-erase-block CRCs with
 * CRCs computed locally, without reading the memory back. verify() gets its ranges from the write
 * planner and hands each one to verifyRange(). verifyRange() asks for CRCs in pieces through
 * askForCrcs(), which resizes and retries them under the shared line adaptation. It computes the
 * expected values from the image and from a blank image, and each mismatch is asked for once more
 * through differsAgain() before it goes into eraseNeeded or rewriteNeeded. The abort token and the
 * line adaptation are shared with the other operations of the session, and the blank image is kept
 * between verifies.
 */
#include "deviceverifier.h"

#include "blockcrcrequest.h"
#include "bootpacket.h"
#include "bootlink.h"
#include "crc16.h"
#include "deviceprofile.h"
#include "familytraits.h"
#include "memoryimage.h"
#include "opslog.h"
#include "opstext.h"
#include "result.h"

namespace {
// The default reply wait handed to the line adaptation for a BlockCrc request; the adaptation
// scales it by the number of blocks asked for.
constexpr int CrcReplyTimeoutMs = 1000;
// The count field of a ReadFlashCrc request is 16 bits wide.
constexpr qint64 MaxCrcBlocks = 0xFFFF;
} // namespace

// Profile, link, abort token and adaptation are held by reference, so the caller must keep them
// alive as long as this object exists.
DeviceVerifier::DeviceVerifier(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                               LineAdaptation &adaptation, const WriteOptions &options,
                               QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_link(link)
    , m_abort(abort)
    , m_adaptation(adaptation)
    , m_planner(profile, options)
{
}

// Defined here rather than in the header because the unique_ptr member needs MemoryImage to be a
// complete type where it is destroyed.
DeviceVerifier::~DeviceVerifier() = default;

void DeviceVerifier::AbortOperation()
{
    // Only sets the shared token. verify() checks it between ranges, and the adaptation's
    // nextAttempt receives it between retries of a CRC request.
    m_abort.request();
}

// Example: e = 0x800 and [0x1000, 0x2900) give (0x1900 / 0x800) = 3 blocks, so last = 0x2800, and
// the 0x100 tail produces no value.
void DeviceVerifier::computeBlockCrcs(const MemoryImage &image, QByteArray &out, quint32 start,
                                      quint32 end, const QByteArray *deviceCrcs) const
{
    const quint32 bytesPerWord = familyTraits(m_profile.family).wireBytesPerWord;
    const quint32 e = m_profile.eraseBlockSize;
    // With no erase block size nothing is appended, and verify() counts no blocks either.
    if (e == 0)
        return;
    // The bootloader counts its blocks from the request's start, wherever that lies, and
    // gives values for whole blocks only: a tail shorter than a block has none.
    const quint32 blocks = end > start ? (end - start) / e : 0;
    const quint32 last = start + blocks * e;
    // The CRC is not reset between blocks. Each block continues from the previous block's value,
    // its own or the device's, just as the bootloader chains them.
    Crc16 crc;
    crc.setValue(0);
    qsizetype deviceIndex = 0;
    for (quint32 a = start; a < last;) {
        // Masking with the blank value drops image bits the device does not store, so they cannot
        // cause a mismatch.
        const quint32 word = image.programWord(m_profile.wordIndex(a)) & m_profile.blankValue;
        for (quint32 b = 0; b < bytesPerWord; ++b)
            crc.update(quint8(word >> (8 * b)));
        a = m_profile.nextWordAddress(a);
        // A block ends when the distance from start is a whole multiple of e, so the grid is
        // counted from start, not from address 0.
        if ((a - start) % e == 0) {
            out.append(char(crc.value() & 0xFF));
            out.append(char(crc.value() >> 8));
            // Seeding stops once the device reply runs out, and from then on the chain continues
            // from the locally computed values.
            if (deviceCrcs && deviceIndex + 1 < deviceCrcs->size()) {
                crc.setValue(blockCrcAt(*deviceCrcs, deviceIndex / 2));
                deviceIndex += 2;
            }
        }
    }
}

// Any mismatch makes the result BadChecksum, but the verify still runs through every range so that
// both lists are complete.
Result DeviceVerifier::verify(const MemoryImage &image, quint32 start, quint32 end)
{
    // Kept from one verify to the next: half a megabyte need not be mapped every time.
    if (!m_blankImage)
        m_blankImage = std::make_unique<MemoryImage>(MemoryImage::blankFor(&m_profile));
    else
        m_blankImage->blank();
    const MemoryImage &blankImage = *m_blankImage;
    // Both lists describe this verify only, and the caller reads them after it returns.
    eraseNeeded.clear();
    rewriteNeeded.clear();
    MemoryRangeList ranges;
    m_planner.planVerify(ranges, start, end, &image);

    const quint32 e = m_profile.eraseBlockSize;
    qint64 totalBlocks = 0;
    for (const MemoryRange &r : std::as_const(ranges))
        totalBlocks += e ? r.size() / e : 0;
    qint64 doneBlocks = 0;
    int failures = 0;
    // The verify's start is told too: the mismatches it reports as it goes belong to it.
    if (totalBlocks > 0)
        emit Progress(0, totalBlocks, ProgressUnit::Blocks);
    for (const MemoryRange &r : std::as_const(ranges)) {
        // A verify is a few short exchanges, but an abort between them still stops it.
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Verify aborted at: ") + hexAddress(r.start));
            return Result::Aborted;
        }
        const Result result = verifyRange(image, blankImage, r.start, r.end, failures);
        if (result != Result::Success)
            return result;
        doneBlocks += e ? r.size() / e : 0;
        emit Progress(doneBlocks, totalBlocks, ProgressUnit::Blocks);
        m_link.serveIdle();
    }
    // An empty plan sends no other progress report; 0 of 0 marks that it ran through.
    if (ranges.isEmpty())
        emit Progress(0, 0, ProgressUnit::Blocks);
    if (failures == 0) {
        qCWarning(lcOps, "CRC verify passed");
        return Result::Success;
    }
    return Result::BadChecksum;
}

// blocks is passed by pointer because a retry may lower it, and the caller then advances by the
// number of blocks that actually came.
Result DeviceVerifier::askForCrcs(quint32 start, quint32 *blocks, QByteArray &crcs)
{
    const LineAdaptation::Request kind = LineAdaptation::Request::BlockCrc;
    for (;;) {
        const QByteArray frame =
            BootPacket::readFlashCrc(m_profile.family, start, quint16(*blocks)).frame();
        Result result = m_link.writePacket(frame);
        if (result == Result::Success) {
            // No packet CRC protects this reply: only its exact length shows a byte lost or
            // gained, which would shift every value after it.
            const qint64 timeoutMs = m_link.transmitTimeMs(frame.size() + 4 * qint64(*blocks))
                + m_adaptation.replyWaitMs(kind, CrcReplyTimeoutMs, *blocks);
            // The timeout covers sending the frame plus four bytes of line time per block, on top
            // of the wait the adaptation gives for this many blocks.
            result = m_link.readPacketRawOfLength(crcs, int(timeoutMs), qsizetype(2 * *blocks));
        }
        if (result == Result::Success) {
            m_adaptation.succeeded(kind, *blocks);
            return result;
        }
        // A partial reply is discarded so that neither the next attempt nor the caller sees stale
        // bytes.
        crcs.clear();
        // A result other than Success here means the retry rule gave up or an abort came; it is
        // returned as the answer.
        if (const Result stop = m_adaptation.nextAttempt(kind, result, 2 * qint64(*blocks), m_abort);
            stop != Result::Success)
            return stop;
        // The adaptation's current size in bytes, halved because each CRC is two bytes. The count
        // only ever shrinks: with a size of 256 bytes, 40 blocks stay 40 and 200 become 128.
        const quint32 fewer = quint32(qMax<qint64>(1, m_adaptation.size(kind).bytes() / 2));
        qCWarning(lcOps, "CRC verify at %X failed (%s); asking again%s", start,
                  qPrintable(BootLink::errorText(result)),
                  fewer < *blocks ? " for fewer blocks" : "");
        *blocks = qMin(*blocks, fewer);
    }
}

// The single request starts at block.start, so the bootloader's chain and the local one both begin
// from 0 there. On failure *differs is left unset, and the caller has initialised it to true.
Result DeviceVerifier::differsAgain(const MemoryImage &image, const MemoryRange &block,
                                    bool *differs)
{
    quint32 one = 1;
    QByteArray crc;
    const Result result = askForCrcs(block.start, &one, crc);
    if (result != Result::Success)
        return result;
    QByteArray expected;
    computeBlockCrcs(image, expected, block.start, block.end);
    *differs = blockCrcAt(expected, 0) != blockCrcAt(crc, 0);
    if (!*differs)
        qCWarning(lcOps, "CRC of block [%X - %X) matches when asked again: the first reply was "
                         "damaged on the line",
                  block.start, block.end);
    return Result::Success;
}

Result DeviceVerifier::verifyRange(const MemoryImage &image, const MemoryImage &blankImage,
                                   quint32 start, quint32 end, int &failures)
{
    qCDebug(lcOps, "CRC verify [%X - %X)", start, end);
    const quint32 e = m_profile.eraseBlockSize;
    const quint32 totalBlocks = e ? (end - start) / e : 0;
    // The shared BlockCrc size is bounded between the smallest read size and the field's limit, in
    // steps of two bytes.
    PacketSize &size = m_adaptation.size(LineAdaptation::Request::BlockCrc);
    // Two bytes per block; requests shrink to the smallest reads' reply size.
    size.fit(LineAdaptation::SmallestReadBytes, 2 * MaxCrcBlocks, 2);
    for (quint32 done = 0; done < totalBlocks;) {
        const quint32 s = start + done * e;
        // Example: 300 blocks left with a size of 256 bytes asks for 128 blocks.
        quint32 blocks = quint32(qMin<qint64>(totalBlocks - done, size.bytes() / 2));
        QByteArray reply;
        const Result result = askForCrcs(s, &blocks, reply);
        if (lineFailed(result)) {
            emit StatusMessage(QStringLiteral("CRC verify failed, could not write to COM port."));
            return result;
        }
        if (result == Result::Aborted) {
            emit StatusMessage(QStringLiteral("Verify aborted at: ") + hexAddress(s));
            return result;
        }
        if (result != Result::Success) {
            emit StatusMessage(QStringLiteral("CRC Verify Failure: ") + hexAddress(start)
                               + QStringLiteral(" - ") + hexAddress(end) + QStringLiteral("h (")
                               + BootLink::errorText(result) + u')');
            return result;
        }
        // blocks may have been lowered by askForCrcs, so the piece ends where the reply ends.
        const quint32 pieceEnd = s + blocks * e;
        QByteArray expected, blank;
        // Both expected chains are seeded from the device's values, so one bad block does not
        // change the CRCs of the blocks after it.
        computeBlockCrcs(image, expected, s, pieceEnd, &reply);
        computeBlockCrcs(blankImage, blank, s, pieceEnd, &reply);
        // The loop stops at the shorter of the two, so a short reply is never read past its end.
        for (qsizetype j = 0; 2 * j + 1 < expected.size() && 2 * j + 1 < reply.size(); ++j) {
            const quint16 want = blockCrcAt(expected, j);
            const quint16 got = blockCrcAt(reply, j);
            if (want == got)
                continue;
            const MemoryRange block{s + quint32(j) * e, s + quint32(j + 1) * e};
            bool differs = true;
            // If asking again fails, the whole verify ends with that result and the lists stay
            // partly filled.
            if (const Result again = differsAgain(image, block, &differs);
                again != Result::Success) {
                emit StatusMessage(QStringLiteral("CRC Verify Failure: ") + hexAddress(block.start)
                                   + QStringLiteral(" - ") + hexAddress(block.end)
                                   + QStringLiteral("h (") + BootLink::errorText(again) + u')');
                return again;
            }
            // A match the second time means the first reply was damaged on the line, so the block
            // is not listed.
            if (!differs)
                continue;
            // When the image's CRC equals a blank block's CRC, the image is taken to be blank
            // there, and erasing alone should make the block match.
            if (want == blockCrcAt(blank, j)) {
                eraseNeeded.append(block);
                qCDebug(lcOps, "Expected %X but got %X for CRC on block [%X - %X) - Erase Needed",
                        want, got, block.start, block.end);
            } else {
                rewriteNeeded.append(block);
                qCDebug(lcOps,
                        "Expected %X but got %X for CRC on block [%X - %X) - Re-write Needed",
                        want, got, block.start, block.end);
            }
            emit StatusMessage(
                QStringLiteral("Flash verification failed, please reconnect Tessary and try again"));
            ++failures;
        }
        // Advances by the blocks that actually came, which may be fewer than first asked for.
        done += blocks;
    }
    return Result::Success;
}
