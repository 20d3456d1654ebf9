#pragma once

#include "aborttoken.h"
#include "memoryrange.h"
#include "progressunit.h"
#include "result.h"
#include "twogridrule.h"

#include <QObject>
#include <QSet>
#include <QString>

class BootLink;
class DeviceProfile;
class DeviceVerifier;
class MemoryImage;

// Compares program memory on the marker with an image, erase block by erase block, on the
// erase-block grid and on a grid shifted by half an erase block (TwoGridRule says how the
// two are weighed), and lists the erase blocks that must be written. Run again after writing,
// it is the verify: an empty list means every block was checked and matches.
//
// One scan object serves one write: what it learns about the bootloader (no answer on the
// shifted grid, or one that contradicts fresh writes) holds for its later runs.
class ChangedBlockScan : public QObject
{
    Q_OBJECT

public:
    ChangedBlockScan(const DeviceProfile &profile, BootLink &link, const DeviceVerifier &crcs,
                     AbortToken &abort, QObject *parent = nullptr);

    // ranges: whole erase blocks each, outside the bootloader's region. written: the start
    // addresses of the erase blocks written so far in this write. changed gets the erase
    // blocks to write, in address order, neighbours joined. Returns Success, Aborted or
    // the result of a failed erase-grid request (then nothing could be judged); the shifted
    // request failing is no failure: its blocks count as changed.
    Result scan(const MemoryImage &image, const MemoryRangeList &ranges,
                const QSet<quint32> &written, MemoryRangeList &changed);

    // Whether the shifted grid took part: asked and answered at least once, never failed to
    // answer and never contradicted a write. A range of one erase block has no shifted grid.
    bool shiftedGridInUse() const
    {
        return m_shiftedAnswered && m_shiftedAnswers && m_shiftedTrusted;
    }
    // Half an erase block, in whole program words: where the shifted grid starts.
    quint32 shift() const;

signals:
    void StatusMessage(const QString &text);
    // Erase blocks compared so far in this scan, of all in its ranges (0 as it starts).
    void Progress(qint64 done, qint64 total, ProgressUnit unit);

private:
    Result compareRange(const MemoryImage &image, const MemoryRange &range,
                        TwoGridRule::Comparison &out);
    // The image's CRCs against the marker's, block by block, each block seeded from the
    // marker's value for the block before.
    QList<bool> matches(const MemoryImage &image, quint32 start, quint32 blocks,
                        const QByteArray &deviceCrcs) const;

    const DeviceProfile &m_profile;
    BootLink &m_link;
    const DeviceVerifier &m_crcs;
    AbortToken &m_abort;
    bool m_shiftedAnswered = false;
    bool m_shiftedAnswers = true;
    bool m_shiftedTrusted = true;
};
