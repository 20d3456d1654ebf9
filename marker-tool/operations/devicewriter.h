#pragma once

#include "aborttoken.h"
#include "devicereader.h"
#include "lineadaptation.h"
#include "memoryrange.h"
#include "result.h"
#include "writeplanner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <span>

class BootLink;
class DeviceProfile;
class MemoryImage;

// Erases and writes the target's program memory, EEPROM and configuration bytes over the
// link. Each operation stops at the next packet boundary once the abort token is set (by
// AbortOperation() or the session) and returns Success, Aborted, the failed exchange's result
// or a refusal. Only the session clears the token, when a whole operation on the marker starts,
// so an abort between two steps of it is not lost.
//
// Program memory is erased and written only while the bootloader's region is sound, and
// never inside it (widened to whole erase blocks): such a request fails before anything
// is sent.
//
// On a noisy line every request is sent again until it is acknowledged or the progress rule of
// the line adaptation gives up, in packets it sizes. A program-memory write that went
// unacknowledged is judged by the memory, from its first write block not yet confirmed: one
// that holds what was sent counts as written, a blank one is written again, anything else has
// its erase block erased again and every write block of it written anew. So nothing is skipped,
// and nothing is written twice into flash that was not erased in between.
class DeviceWriter : public QObject
{
    Q_OBJECT

public:
    // The plans follow options as they stand at each operation.
    DeviceWriter(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                 LineAdaptation &adaptation, const WriteOptions &options = WriteOptions::defaults(),
                 QObject *parent = nullptr);

    // [start, end) must be whole erase blocks outside the bootloader's region. A
    // configuration page kept in program memory is left out unless Write Config is on and
    // image (the one about to be written) holds the configuration.
    Result eraseRange(quint32 start, quint32 end, const MemoryImage *image = nullptr);
    // Neighbouring ranges are joined and erased together; all are checked before the first
    // erase. Progress in erase blocks.
    Result eraseRanges(const MemoryRangeList &ranges, const MemoryImage *image = nullptr);
    // Plans, erases and writes program memory [start, end); with a previous image only the
    // erase blocks that changed. blank says whether a write without a previous image also
    // erases the blocks the image leaves blank (WritePlanner::BlankBlocks). An image without
    // program data is refused before anything is sent. Progress in erase blocks while
    // erasing, then in bytes.
    Result writeFlash(const MemoryImage &image, quint32 start, quint32 end,
                      const MemoryImage *previous = nullptr,
                      WritePlanner::BlankBlocks blank = WritePlanner::BlankBlocks::Keep);
    // Mends what a CRC verify found: every listed block is erased (checked before anything
    // else is sent) and the blocks to write again are written from the image. The same
    // refusals as writeFlash and eraseRanges hold.
    Result repair(const MemoryImage &image, const MemoryRangeList &eraseNeeded,
                  const MemoryRangeList &rewriteNeeded);
    // Writes the image's data in [start, end) into memory already erased there, without an
    // erase: for the one write block a firmware's entry is held back to, written last. The
    // same refusals as writeFlash hold.
    Result writeErased(const MemoryImage &image, quint32 start, quint32 end);
    // entries are the image's whole EEPROM part: address a takes entry a - startEeprom.
    Result writeEeprom(std::span<const quint32> entries, quint32 start, quint32 end);
    // Every configuration byte the profile lists, from the image's configuration slots.
    Result writeConfig(std::span<const quint32> configSlots);

    const WritePlanner &planner() const { return m_planner; }

public slots:
    void AbortOperation();

signals:
    void StatusMessage(const QString &text);
    // How far the running operation has got: erase blocks while erasing, bytes while
    // writing program memory or EEPROM; each phase that completes ends with done == total.
    void Progress(qint64 done, qint64 total, ProgressUnit unit);

private:
    struct Tally
    {
        qint64 done;
        qint64 total;
    };
    // The program-memory writes still to do, in order: the plan's ranges, the first of them
    // cut back to its first write block not yet confirmed, and before it any write blocks that
    // must be written again after their erase block was erased anew.
    struct PendingWrite
    {
        MemoryRange range;
        bool announce; // a planned range: its start is shown to the person
    };
    struct FlashWriteRun
    {
        const MemoryImage &image;
        QList<PendingWrite> pending;
        qint64 done = 0;
        qint64 total = 0;
    };
    // What the memory holds in one write block, against what was sent there.
    enum class BlockState { AsSent, Blank, Other };

    Result refuseUnsoundRegion();
    Result checkEraseRange(const MemoryRange &range);
    Result checkWriteRange(const MemoryRange &range);
    qint64 blocksOf(const MemoryRangeList &ranges) const;
    // Progress is reported when a tally is given.
    Result eraseBlocks(const MemoryRange &range, Tally *tally);
    // Whether the planned writes can be sent at all; a refusal with its text.
    Result checkWrites(const MemoryRangeList &writeList);
    Result writeRanges(const MemoryImage &image, const MemoryRangeList &writeList);
    // The next piece of the first pending write, as large as the line adaptation allows.
    MemoryRange nextPiece(const MemoryRange &range) const;
    // One WriteFlash request and its acknowledgement.
    Result sendFlashWrite(const MemoryImage &image, const MemoryRange &piece);
    // After piece went unacknowledged: where the run goes on (see the class comment).
    // resetsBefore: the line adaptation's resets when the piece was sent.
    Result resumeAfterLostWrite(FlashWriteRun &run, const MemoryRange &piece, int resetsBefore);
    // Whether the first word of block that image gives data still reads blank: the request
    // that carried it never arrived.
    bool firstWordStillBlank(const MemoryImage &image, const MemoryRange &block, Result *result);
    Result readBlockState(const MemoryImage &image, const MemoryRange &block, BlockState *state);
    // Erases block's erase block again and puts what it held of image, and is not still to be
    // written, back in front of the pending writes.
    Result eraseForRewrite(FlashWriteRun &run, quint32 block);
    // One request for units of memory work and its reply, waiting as the line adaptation says
    // for the kind.
    Result exchangeOnce(LineAdaptation::Request kind, const QByteArray &frame, qint64 defaultWaitMs,
                        qint64 units);
    // A request that does the same however often it arrives (an erase, a configuration write),
    // sent until it is acknowledged or the progress rule gives up.
    Result sendUntilAcknowledged(LineAdaptation::Request kind, const QByteArray &frame,
                                 qint64 defaultWaitMs, qint64 units = 1);
    QByteArray blankWriteRequest(quint32 address, quint32 blocks) const;
    QByteArray programData(const MemoryImage &image, quint32 start, quint32 end) const;
    Result failWrite(quint32 address, Result result);
    Result refuseImageWithoutData(const MemoryImage &image, quint32 address);
    // A write given up on after its request went out may still have been carried out (only
    // its acknowledgements lost): readAndCompare reads back exactly what was sent and tells
    // whether the memory holds it. True when it does: the write counts as done.
    bool confirmedByReadBack(const char *what, quint32 address, Result result,
                             const std::function<Result(bool *holds)> &readAndCompare);
    bool eepromHoldsSent(quint32 start, const QByteArray &data, Result result);
    bool configHoldsSent(quint32 start, const QByteArray &data, Result result);

    const DeviceProfile &m_profile;
    BootLink &m_link;
    AbortToken &m_abort;
    LineAdaptation &m_adaptation;
    WritePlanner m_planner;
    // Reads back writes whose acknowledgement was lost; its texts are not the person's.
    DeviceReader m_readBack;
};
