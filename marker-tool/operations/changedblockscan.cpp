/*
 * Compares a write's ranges of program memory with an image by block CRCs and builds the list of
 * erase blocks still to write. scan sorts the ranges, then for each one asks compareRange for the
 * bootloader's CRCs on the erase-block grid and, where usable, on the grid shifted by shift();
 * matches turns each reply into per-block match flags. The three m_shifted flags persist across
 * scans of one object, so a bootloader that once failed to answer or contradicted fresh writes
 * stays excluded. TwoGridRule picks the blocks to write only after every range has been compared.
 */
#include "changedblockscan.h"

#include "blockcrcrequest.h"
#include "bootlink.h"
#include "deviceprofile.h"
#include "deviceverifier.h"
#include "familytraits.h"
#include "memoryimage.h"
#include "opslog.h"
#include "opstext.h"
#include "result.h"

#include <algorithm>

ChangedBlockScan::ChangedBlockScan(const DeviceProfile &profile, BootLink &link,
                                   const DeviceVerifier &crcs, AbortToken &abort, QObject *parent)
    : QObject(parent), m_profile(profile), m_link(link), m_crcs(crcs), m_abort(abort)
{
}

quint32 ChangedBlockScan::shift() const
{
    const quint32 word = familyTraits(m_profile.family).addressesPerWord;
    const quint32 half = m_profile.eraseBlockSize / 2;
    // Half an erase block rounded down to whole program words: a block of 1000 addresses at 3
    // addresses per word gives 500 - 2 = 498. A family with 0 addresses per word gets 0, which
    // switches the shifted grid off.
    return word ? half - half % word : 0;
}

QList<bool> ChangedBlockScan::matches(const MemoryImage &image, quint32 start, quint32 blocks,
                                      const QByteArray &deviceCrcs) const
{
    QByteArray expected;
    m_crcs.computeBlockCrcs(image, expected, start, start + blocks * m_profile.eraseBlockSize,
                            &deviceCrcs);
    QList<bool> out(blocks, false);
    for (quint32 j = 0; j < blocks; ++j) {
        const quint16 want = blockCrcAt(expected, j);
        const quint16 got = blockCrcAt(deviceCrcs, j);
        out[j] = want == got;
        if (!out[j])
            qCDebug(lcOps, "Expected %X but got %X for CRC on block [%X - %X)", want, got,
                    start + j * m_profile.eraseBlockSize,
                    start + (j + 1) * m_profile.eraseBlockSize);
    }
    return out;
}

Result ChangedBlockScan::compareRange(const MemoryImage &image, const MemoryRange &range,
                                      TwoGridRule::Comparison &out)
{
    const quint32 e = m_profile.eraseBlockSize;
    // Ranges are whole erase blocks, so this division leaves nothing: a range of 0x1000 with
    // blocks of 0x400 asks for 4.
    const quint32 blocks = range.size() / e;
    QByteArray crcs;
    Result result = requestBlockCrcs(m_link, m_profile, range.start, blocks, crcs);
    if (result != Result::Success) {
        emit StatusMessage(QStringLiteral("CRC Verify Failure: ") + hexAddress(range.start)
                           + QStringLiteral(" - ") + hexAddress(range.end) + QStringLiteral("h (")
                           + BootLink::errorText(result) + u')');
        return result;
    }
    out.eraseGrid = matches(image, range.start, blocks, crcs);
    // Reset first, because scan reuses the same comparison when it asks a range again.
    out.shiftedAnswered = false;
    out.shiftedGrid.clear();

    const quint32 shift = this->shift();
    // A single block has no shifted block inside the range, and once the shifted grid failed to
    // answer, this object does not ask for it again.
    if (blocks < 2 || shift == 0 || !m_shiftedAnswers)
        return Result::Success;
    // The idle hook runs between the two requests, so an Abort pressed meanwhile stops the scan
    // before the second one goes out.
    m_link.serveIdle();
    if (m_abort.requested())
        return Result::Aborted;
    const quint32 shiftedStart = range.start + shift;
    // One shifted block fewer than on the erase grid fits inside the range: 4 blocks of 0x400 from
    // 0x1000 with a shift of 0x200 give 3 shifted blocks, 0x1200 to 0x1E00.
    result = requestBlockCrcs(m_link, m_profile, shiftedStart, blocks - 1, crcs);
    if (result == Result::Success) {
        out.shiftedGrid = matches(image, shiftedStart, blocks - 1, crcs);
        out.shiftedAnswered = true;
        m_shiftedAnswered = true;
    } else if (lineFailed(result)) {
        return result; // the line itself failed, not the bootloader's answer
    } else {
        // Every block then counts as changed: the write takes longer, never less is written.
        qCWarning(lcOps,
                  "No usable answer to the CRC request at %X (%s): every block counts "
                  "as changed",
                  shiftedStart, qPrintable(BootLink::errorText(result)));
        m_shiftedAnswers = false;
    }
    return Result::Success;
}

Result ChangedBlockScan::scan(const MemoryImage &image, const MemoryRangeList &unordered,
                              const QSet<quint32> &written, MemoryRangeList &changed)
{
    changed.clear();
    const quint32 e = m_profile.eraseBlockSize;
    if (e == 0)
        return Result::NoProgress;
    // Verify plans put the piece above the bootloader first; the list of changed blocks runs
    // upwards.
    MemoryRangeList ranges = unordered;
    // Sorting by start lets the changed list be built by appending, each block either extending or
    // following the last entry.
    std::sort(ranges.begin(), ranges.end(),
              [](const MemoryRange &a, const MemoryRange &b) { return a.start < b.start; });
    qint64 total = 0;
    for (const MemoryRange &r : ranges)
        total += r.size() / e;

    QList<TwoGridRule::Comparison> comparisons;
    QList<QList<bool>> writtenFlags;
    qint64 done = 0;
    for (const MemoryRange &r : ranges) {
        m_link.serveIdle();
        if (m_abort.requested()) {
            emit StatusMessage(QStringLiteral("Verify aborted at: ") + hexAddress(r.start));
            return Result::Aborted;
        }
        QList<bool> flags;
        // One flag per erase block of the range, in the comparison's order: whether this write has
        // already put that block on the marker.
        for (quint32 a = r.start; a < r.end; a += e)
            flags.append(written.contains(a));
        TwoGridRule::Comparison comparison;
        if (const Result result = compareRange(image, r, comparison); result != Result::Success)
            return result;
        // A value damaged on the line looks like a contradiction too; only one that comes
        // back when asked again tells how the bootloader computes.
        if (m_shiftedTrusted && TwoGridRule::contradictsWrites(comparison, flags)) {
            qCWarning(lcOps, "The CRCs on the shifted grid disagree with blocks just written; "
                             "asking again");
            if (const Result result = compareRange(image, r, comparison); result != Result::Success)
                return result;
        }
        // Still contradicting after a second ask: the shifted grid is distrusted for this and
        // every later scan of the object.
        if (m_shiftedTrusted && TwoGridRule::contradictsWrites(comparison, flags)) {
            qCWarning(lcOps, "The CRCs on the shifted grid disagree with blocks just written "
                             "and verified: the bootloader computes them its own way; only "
                             "written blocks count as unchanged from now on");
            m_shiftedTrusted = false;
        }
        comparisons.append(comparison);
        writtenFlags.append(flags);
        done += r.size() / e;
        emit Progress(done, total);
    }
    if (ranges.isEmpty())
        emit Progress(0, 0);

    // Judged only once every range has answered: a contradiction found in one range holds
    // for the ranges before it too.
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const QList<bool> write =
            TwoGridRule::blocksToWrite(comparisons.at(i), writtenFlags.at(i), m_shiftedTrusted);
        for (qsizetype k = 0; k < write.size(); ++k) {
            if (!write.at(k))
                continue;
            const MemoryRange block{ranges.at(i).start + quint32(k) * e,
                                    ranges.at(i).start + quint32(k + 1) * e};
            // Touching blocks are joined: blocks at 0x1000 and 0x1400 of 0x400 each become one
            // range 0x1000 to 0x1800. Because the ranges are sorted, this also joins the last
            // block of one range to the first of the next.
            if (!changed.isEmpty() && changed.last().end == block.start)
                changed.last().end = block.end;
            else
                changed.append(block);
        }
    }
    return Result::Success;
}
