/*
 * Writes only the erase blocks of program memory that differ on the marker, then checks them and
 * repairs what still differs. writeChangedBlocks runs refusal first, plans the blocks to compare,
 * and then loops. In each round ChangedBlockScan compares the target image with the marker, and
 * the writer's repair erases and writes the changed blocks. When the firmware's entry block lies
 * in range and something changed, the rounds work against a copy of the image without the entry.
 * The entry is committed only after a scan finds nothing differing. The report is filled in as the
 * rounds go.
 */
#include "changedblockswrite.h"

#include "bootlink.h"
#include "changedblockscan.h"
#include "deviceprofile.h"
#include "devicewriter.h"
#include "firmwareentry.h"
#include "markersession.h"
#include "memoryimage.h"
#include "opstext.h"
#include "personinterface.h"
#include "supportsite.h"
#include "result.h"
#include "writeplanner.h"

#include <QLoggingCategory>

#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcChanged, "tessary.changed")

Result refuse(PersonInterface &person, quint32 address, Result code)
{
    person.status(QStringLiteral("Write failure at ") + hexAddress(address) + QStringLiteral(": ")
                  + BootLink::errorText(code));
    return code;
}

// Checks that need no marker: anything refused here sends nothing.
Result refusal(MarkerSession &session, const MemoryImage &image, quint32 start, quint32 end)
{
    const DeviceProfile &p = session.profile();
    PersonInterface &person = session.person();
    const QString problem = p.bootloaderRegionProblem();
    if (!problem.isEmpty()) {
        person.status(problem);
        return Result::BootloaderRegionUnsound;
    }
    if (!image.hasProgramData())
        return refuse(person, start, Result::NoProgramData);
    const quint32 e = p.eraseBlockSize;
    // e == 0 is tested before the modulo, which would otherwise divide by zero. With e = 1024,
    // start 0x2000 and end 0x3000 pass, start 0x2100 is refused, and start == end passes as an
    // empty range.
    if (e == 0 || start % e || end % e || start > end)
        return refuse(person, start, Result::EraseOffBlockGrid);
    if (start < p.startFlash || end > p.endFlash)
        return refuse(person, start, Result::RangeOutsideImage);
    return Result::Success;
}

// Each range's size is divided by the block size; a 3072-byte range with e = 1024 counts as 3
// blocks.
qint64 blocksIn(const MemoryRangeList &ranges, quint32 e)
{
    qint64 blocks = 0;
    for (const MemoryRange &r : ranges)
        blocks += r.size() / e;
    return blocks;
}

} // namespace

Result writeChangedBlocks(MarkerSession &session, const MemoryImage &image, quint32 start,
                          quint32 end, ChangedBlocksReport *report)
{
    ChangedBlocksReport local;
    // done refers to the caller's report or to a local one. It is cleared before the checks, so
    // even a refused call leaves no counts from an earlier use.
    ChangedBlocksReport &done = report ? *report : local;
    done = {};
    if (const Result refused = refusal(session, image, start, end); refused != Result::Success)
        return refused;

    const DeviceProfile &p = session.profile();
    const quint32 e = p.eraseBlockSize;
    PersonInterface &person = session.person();
    DeviceWriter &writer = session.writer();
    // The blocks a write of image may touch: no bootloader block, no configuration page
    // that the writer would keep.
    const WritePlanner planner(p, session.writeOptions());
    MemoryRangeList ranges;
    planner.planVerify(ranges, start, end, &image);
    done.blocks = blocksIn(ranges, e);

    // The progress lambda captures activity by reference, so progress is labelled with the phase
    // set last.
    QString activity;
    ChangedBlockScan scan(p, session.link(), session.verifier(), session.abortToken());
    QObject::connect(&scan, &ChangedBlockScan::StatusMessage,
                     [&person](const QString &text) { person.status(text); });
    QObject::connect(&scan, &ChangedBlockScan::Progress,
                     [&](qint64 n, qint64 total, ProgressUnit unit) {
                         person.progress(n, total, unit, activity);
                     });

    // The firmware's entry is the commit mark: once anything is to be written, its erase block
    // goes first, everything is written and checked with the entry blank, and the entry last.
    const MemoryRange entryBlock = FirmwareEntry::eraseBlock(p);
    // The entry counts only when its whole erase block lies inside [start, end).
    const bool entryInRange =
        !entryBlock.isEmpty() && entryBlock.start >= start && entryBlock.end <= end;
    std::optional<MemoryImage> held;
    const MemoryImage *target = &image;

    QSet<quint32> written;
    // The loop ends only by return. Round 0 compares, and later rounds verify what was written.
    for (int round = 0;; ++round) {
        activity = round == 0 ? QStringLiteral("Comparing program memory")
                              : QStringLiteral("Verifying program memory");
        person.status(activity);
        MemoryRangeList changed;
        Result result = scan.scan(*target, ranges, written, changed);
        if (result != Result::Success)
            return result;
        if (round == 0)
            done.blocksChanged = blocksIn(changed, e);
        // This happens only in round 0 and only when something differs, so a marker that already
        // matches never has its entry erased.
        if (round == 0 && !changed.isEmpty() && entryInRange) {
            held.emplace(FirmwareEntry::withoutEntry(image, p));
            // Later scans compare against the copy too, so a blank entry on the marker is not
            // counted as a difference.
            target = &*held;
            changed = FirmwareEntry::blockFirst(changed, entryBlock);
        }
        const qint64 blocks = blocksIn(changed, e);
        done.shiftedGridUsed = scan.shiftedGridInUse();
        if (changed.isEmpty()) {
            if (held) {
                // The entry is written from the original image only after every other block
                // matches.
                result = FirmwareEntry::commit(session, image);
                if (result != Result::Success)
                    return result;
            }
            qCInfo(lcChanged, "All %lld erase blocks match on both grids; %lld written.",
                   done.blocks, done.blocksWritten);
            person.status(QStringLiteral("Flash verified, %1 of %2 erase blocks written")
                              .arg(done.blocksWritten)
                              .arg(done.blocks));
            return Result::Success;
        }
        // Round 0 writes and rounds 1 and 2 repair; if the scan in round 3 still finds
        // differences, the write gives up.
        if (round > ChangedBlocksRepairRounds) {
            qCWarning(lcChanged, "%lld erase blocks still differ after %d repair rounds.", blocks,
                      ChangedBlocksRepairRounds);
            person.status(programMismatchText(ChangedBlocksRepairRounds));
            return Result::BadChecksum;
        }
        qCInfo(lcChanged, "%lld of %lld erase blocks to write.", blocks, done.blocks);
        if (round > 0)
            done.repairRounds = round;
        activity = round == 0 ? QStringLiteral("Writing changed blocks")
                              : QStringLiteral("Repairing program memory");
        session.setActivity(activity, round == 0 ? QStringLiteral("Erasing changed blocks")
                                                 : QStringLiteral("Erasing the blocks to repair"));
        // Every listed block is erased first; where the image is blank that is all it gets. The
        // entry's block, when listed, goes in a request of its own before the others.
        if (held && !changed.isEmpty() && changed.first() == entryBlock) {
            // The link's count of writes sent shows whether the failed request reached the marker.
            // If any write went out, the entry may have been erased.
            const quint64 writesBefore = session.link().writesSent();
            result = writer.repair(*target, {}, {entryBlock});
            // Nothing sent (the port already gone): the entry is as it was.
            done.entryErased = result == Result::Success
                || session.link().writesSent() != writesBefore;
            // The remaining blocks are sent only after the entry's request has succeeded.
            if (result == Result::Success && changed.size() > 1)
                result = writer.repair(*target, {}, changed.mid(1));
        } else {
            result = writer.repair(*target, {}, changed);
        }
        if (result != Result::Success)
            return result;
        // The start of every block sent is recorded and passed to the following scans.
        for (const MemoryRange &r : std::as_const(changed)) {
            for (quint32 a = r.start; a < r.end; a += e)
                written.insert(a);
        }
        done.blocksWritten += blocks;
    }
}
