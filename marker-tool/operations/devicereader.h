#pragma once

#include "aborttoken.h"
#include "lineadaptation.h"
#include "memoryrange.h"
#include "progressunit.h"
#include "result.h"

#include <QObject>
#include <QString>

#include <QList>

#include <functional>
#include <span>

class BootLink;
class DeviceProfile;
class MemoryImage;

// Reads program memory, EEPROM and configuration bytes of the target into image slots.
// One request stays outstanding while the previous reply is unpacked, so the bootloader
// prepares the next reply while the PC works. A reply that fails is asked for again from its
// first byte, in chunks the line adaptation sizes, for as long as its progress rule allows.
// Stops at the next packet boundary once the abort token is set (AbortOperation() or the
// session). Each read returns Success, Aborted, the failed exchange's result or a refusal
// (RangeOutsideImage, NoProgress).
class DeviceReader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint32 DefaultMaxPacketSize = LineAdaptation::DefaultReadLimit;

    DeviceReader(const DeviceProfile &profile, BootLink &link, AbortToken &abort,
                 LineAdaptation &adaptation, QObject *parent = nullptr);

    // Largest reply payload to ask for, adjusted to whole words of the family. Shared through
    // the line adaptation by every reader of the session.
    void setMaxPacketSize(qint32 bytes);
    qint32 maxPacketSize() const { return m_adaptation.readLimit(); }

    // dst starts at the slot of the range's first address (see ImageSlots).
    Result readFlash(std::span<quint32> dst, quint32 start, quint32 end);
    Result readEeprom(std::span<quint32> dst, quint32 start, quint32 end);
    Result readConfig(std::span<quint32> dst, quint32 start, quint32 end);
    // Each range into the image's program words, in list order; stops at the first failure.
    Result readRanges(MemoryImage &image, const MemoryRangeList &ranges);

public slots:
    void AbortOperation();

signals:
    void StatusMessage(const QString &text);
    // How far the running read has got, in bytes, as each reply is stored; the last
    // report of a read that succeeds has done == total. readRanges counts all its ranges as
    // one read.
    void Progress(qint64 done, qint64 total, ProgressUnit unit);

private:
    // Byte-wide reads (EEPROM, configuration) share one pipeline; they differ in the
    // request, the chunk limit, the progress text and how a byte is stored.
    enum class ByteMemory { Eeprom, Config };
    struct Chunk
    {
        quint32 bytes = 0;      // the chunk: at most the maximum packet size
        quint32 count = 0;      // the request's count field
        quint32 addresses = 0;  // device addresses the reply covers
        quint32 replyBytes = 0; // what the bootloader sends for that count (whole words)
    };
    Chunk flashChunk(quint32 address, quint32 end, qint32 limit) const;
    Chunk byteChunk(ByteMemory kind, quint32 address, quint32 end, qint32 limit) const;
    // The chunk at address for at most limit bytes, and its request frame.
    using Rechunk = std::function<Chunk(quint32 address, qint32 limit)>;
    using FrameOf = std::function<QByteArray(quint32 address, const Chunk &chunk)>;
    // The reply for chunk at address failed with result: it is asked for again, in a chunk
    // of the size the line adaptation now gives, until it comes or the progress rule gives up
    // (then its last failure). Aborted when an abort came between attempts.
    Result askAgain(LineAdaptation::Request kind, Result result, QByteArray &reply,
                    quint32 address, Chunk &chunk, const Rechunk &rechunk, const FrameOf &frameOf);
    Result receiveOnce(LineAdaptation::Request kind, QByteArray &reply, const Chunk &chunk,
                       int extraTimeoutMs);
    quint32 bytesPerSlot() const;
    int replyTimeoutMs(LineAdaptation::Request kind, quint32 chunkBytes) const;
    bool sendRequest(const QByteArray &frame);
    // Shows the failure's text; returns it.
    Result failRead(Result result);
    std::size_t unpackProgram(const QByteArray &reply, quint32 replyBytes,
                              std::span<quint32> dst) const;
    Result readBytes(ByteMemory kind, std::span<quint32> dst, quint32 start, quint32 end);
    QByteArray byteRequest(ByteMemory kind, quint32 address, quint32 count) const;
    bool configInWords() const;
    quint32 configWordsFor(quint32 count) const;
    quint32 replyBytesFor(ByteMemory kind, quint32 count) const;
    QByteArray bytesOfReply(ByteMemory kind, const QByteArray &reply, quint32 count) const;
    void storeBytes(ByteMemory kind, const QByteArray &reply, quint32 address, quint32 count,
                    std::span<quint32> dst, std::size_t &slot) const;
    bool refuseOutsideImage(std::size_t needed, std::size_t available, quint32 start);
    // Bytes on the line for program memory [start, end).
    qint64 flashBytes(quint32 start, quint32 end) const;
    // Progress of the read in hand, counted into the readRanges batch while one runs.
    void reportProgress(qint64 done, qint64 total);

    const DeviceProfile &m_profile;
    BootLink &m_link;
    AbortToken &m_abort;
    // readRanges: bytes of the ranges read before the one in hand, and of all of them; a
    // total of 0 means no batch.
    qint64 m_batchDone = 0;
    qint64 m_batchTotal = 0;
    LineAdaptation &m_adaptation;
};
