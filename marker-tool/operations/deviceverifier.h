#pragma once

#include "aborttoken.h"
#include "lineadaptation.h"
#include "memoryrange.h"
#include "progressunit.h"
#include "result.h"
#include "writeplanner.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class BootLink;
class DeviceProfile;
class MemoryImage;

// Checks program memory against an image without reading it back: one CRC per erase block
// from the bootloader, the same CRCs computed from the image, and every mismatching block
// sorted into "must be erased" (the image is blank there) or "must be written again". The
// CRC requests are sized and asked again as the line adaptation says; their replies carry no
// packet CRC, so a block that seems to differ is asked for once more on its own before it is
// listed.
class DeviceVerifier : public QObject
{
    Q_OBJECT

public:
    // The verify plan follows options as they stand at each verify.
    DeviceVerifier(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                   LineAdaptation &adaptation,
                   const WriteOptions &options = WriteOptions::defaults(),
                   QObject *parent = nullptr);
    ~DeviceVerifier() override;

    // Success when every planned block matches; BadChecksum with the lists filled when some
    // do not; Aborted between verify ranges; otherwise the failing exchange's result.
    Result verify(const MemoryImage &image, quint32 start, quint32 end);

    // Appends the image's block CRCs for [start, end), low byte first: one per whole erase
    // block counted from start (on the erase-block grid or not), as ReadFlashCrc from start
    // answers. With the device's CRCs each block starts from the device's value for the
    // block before it, so one mismatch does not spread to the blocks after it.
    void computeBlockCrcs(const MemoryImage &image, QByteArray &out, quint32 start, quint32 end,
                          const QByteArray *deviceCrcs = nullptr) const;

    // Filled in address order by verify(); emptied by the next one. Callers may clear them.
    MemoryRangeList eraseNeeded;
    MemoryRangeList rewriteNeeded;

public slots:
    void AbortOperation();

signals:
    void StatusMessage(const QString &text);
    // How far the running verify has got, in erase blocks: 0 as it starts, then as each CRC
    // reply is checked; the last report of a verify that runs through has done == total.
    void Progress(qint64 done, qint64 total, ProgressUnit unit);

private:
    Result verifyRange(const MemoryImage &image, const MemoryImage &blankImage, quint32 start,
                       quint32 end, int &failures);
    // The bootloader's CRCs of blocks erase blocks from start, asked for until they come or
    // the progress rule gives up; blocks may be fewer when the line calls for smaller requests
    // (it is updated). Texts for a failure are the caller's.
    Result askForCrcs(quint32 start, quint32 *blocks, QByteArray &crcs);
    // A block whose CRC differed, asked for on its own: true when it differs again.
    Result differsAgain(const MemoryImage &image, const MemoryRange &block, bool *differs);

    const DeviceProfile &m_profile;
    BootLink &m_link;
    AbortToken &m_abort;
    LineAdaptation &m_adaptation;
    WritePlanner m_planner;
    // The blank image whose CRCs tell "must be erased" from "must be written again".
    std::unique_ptr<MemoryImage> m_blankImage;
};
