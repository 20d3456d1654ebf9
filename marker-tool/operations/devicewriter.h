#pragma once

#include "aborttoken.h"
#include "devicereader.h"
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
class DeviceWriter : public QObject
{
    Q_OBJECT

public:
    // The plans follow options as they stand at each operation.
    DeviceWriter(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                 const WriteOptions &options = WriteOptions::defaults(), QObject *parent = nullptr);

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
    void Progress(qint64 done, qint64 total);

private:
    struct Tally
    {
        qint64 done;
        qint64 total;
    };
    Result refuseUnsoundRegion();
    Result checkEraseRange(const MemoryRange &range);
    Result checkWriteRange(const MemoryRange &range);
    qint64 blocksOf(const MemoryRangeList &ranges) const;
    Result eraseBlocks(const MemoryRange &range, Tally &tally);
    // Whether the planned writes can be sent at all; a refusal with its text.
    Result checkWrites(const MemoryRangeList &writeList);
    Result writeRanges(const MemoryImage &image, const MemoryRangeList &writeList);
    // One planned write range, sent again (in halves) while the flash did not take it.
    Result writePiecewise(const MemoryImage &image, const MemoryRange &range);
    // One WriteFlash request and its acknowledgement.
    Result sendFlashWrite(const MemoryImage &image, const MemoryRange &piece);
    QByteArray blankWriteRequest(quint32 address, quint32 blocks) const;
    QByteArray programData(const MemoryImage &image, quint32 start, quint32 end) const;
    void waitForAcknowledgeBytes();
    Result failWrite(quint32 address, Result result);
    Result refuseImageWithoutData(const MemoryImage &image, quint32 address);
    // A write whose exchange failed after the request went out may still have been carried
    // out (only its acknowledgement lost): readAndCompare reads back exactly what was sent
    // and tells whether the memory holds it. True when it does: the write counts as done.
    bool confirmedByReadBack(const char *what, quint32 address, Result result,
                             const std::function<Result(bool *holds)> &readAndCompare);
    // rewritable: the words can still take what was sent (no bit it needs has been cleared),
    // so sending the request again is safe.
    bool flashHoldsSent(const MemoryImage &image, const MemoryRange &range, Result result,
                        bool *rewritable);
    bool eepromHoldsSent(quint32 start, const QByteArray &data, Result result);
    bool configHoldsSent(quint32 start, const QByteArray &data, Result result);

    const DeviceProfile &m_profile;
    BootLink &m_link;
    AbortToken &m_abort;
    WritePlanner m_planner;
    // Reads back writes whose acknowledgement was lost; its texts are not the person's.
    DeviceReader m_readBack;
};
