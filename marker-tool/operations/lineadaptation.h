#pragma once

#include "aborttoken.h"
#include "bootinfo.h"
#include "bootlink.h"
#include "packetsize.h"
#include "progressrule.h"
#include "replywait.h"
#include "result.h"

#include <QString>

#include <array>
#include <functional>

// How the memory operations of a session meet a noisy line: a packet size, a reply wait and a
// progress rule for each kind of request, and the stall recovery with its budget per operation.
// Each kind keeps its own count of failures: a read-back that gets through while writes keep
// failing is no progress of the writes. The reader, the writer and the verifier share one, so what
// one of them learns about the line the others use.
class LineAdaptation
{
public:
    enum class Request {
        FlashRead,
        EepromRead,
        ConfigRead,
        BlockCrc,
        FlashWrite,
        EepromWrite,
        ConfigWrite,
        Erase, // the last: RequestKinds counts up to it
    };
    static constexpr int RequestKinds = int(Request::Erase) + 1;
    // Reads shrink to this many bytes at the least (whole words).
    static constexpr qint64 SmallestReadBytes = 64;
    // Resets of a stalled bootloader within one operation on the marker: a marker that stalls
    // more often than this is not one to write on.
    static constexpr int RecoveriesPerOperation = 16;

    explicit LineAdaptation(BootLink &link);

    // The largest reply a read asks for: the readers' maximum packet size, which the connect
    // sets from the line's rate.
    static constexpr qint32 DefaultReadLimit = 32768;
    qint32 readLimit() const { return m_readLimit; }
    void setReadLimit(qint32 bytes) { m_readLimit = bytes; }

    PacketSize &size(Request kind) { return m_kinds[index(kind)].size; }
    const PacketSize &size(Request kind) const { return m_kinds[index(kind)].size; }
    // The wait for a reply of the kind beyond the line time, given its default, for a request
    // asking for units of memory work (see ReplyWait).
    qint64 replyWaitMs(Request kind, qint64 defaultMs, qint64 units = 1) const;

    // The marker the session connected to: what the stall recovery must find again. Sizes and
    // waits are learned afresh for it.
    void connected(const BootInfo &info, const DeviceIdentity &identity);
    // A new operation on the marker: its retries and resets count from zero.
    void startOperation();

    // A request of the kind for units of memory work got through: the size may grow, the wait
    // learns the reply's delay.
    void succeeded(Request kind, qint64 units = 1);
    // A request of the kind carrying requestBytes failed with result: the next is half its
    // size, and the progress rule says what comes next. Recover turns into GiveUp once the
    // resets of the operation are spent or there is no marker to find again.
    ProgressRule::Next failed(Request kind, Result result, qint64 requestBytes);
    // Requests keep failing at their smallest size: first a slower rate through a reset (the
    // slower-rate hook, when one is set), else the port closed and reopened, the target reset
    // into its bootloader and checked to be the same device with the same bootloader. False
    // when neither brings it back: the operation stops.
    bool recover();
    // The session's way to a slower rate through a reset; true when the same bootloader
    // answers there. Under a fixed rate, or at the slowest, it returns false at once.
    void setSlowerRate(std::function<bool()> stepDown) { m_slowerRate = std::move(stepDown); }
    // After an exchange of the kind failed with failure: Success when the request is to be
    // sent again (the bootloader reset first when it had stalled); otherwise what ends the
    // operation: the failure itself, or Aborted when abort was set meanwhile (the link's idle
    // hook is served first, so that an Abort action gets through).
    Result nextAttempt(Request kind, Result failure, qint64 requestBytes, const AbortToken &abort);

    // Failed exchanges and resets in the running operation.
    int retries() const { return m_retries; }
    int recoveries() const { return m_recoveries; }
    // "noisy line: 256-byte packets, 12 retries" once the running operation has retried; empty
    // before.
    QString note() const;
    // Called after every failure and reset, so that the person sees the note while nothing
    // else moves.
    void setNoteChanged(std::function<void()> changed) { m_noteChanged = std::move(changed); }

private:
    struct Kind
    {
        PacketSize size;
        ReplyWait wait;
        ProgressRule rule;
    };
    static int index(Request kind) { return int(kind); }
    bool sameMarker(const BootInfo &info);
    // What was learned about reply delays dates from before the reset.
    void afterReset();
    void noteChanged();

    BootLink &m_link;
    std::array<Kind, RequestKinds> m_kinds;
    BootInfo m_expected;
    DeviceIdentity m_identity;
    qint32 m_readLimit = DefaultReadLimit;
    int m_retries = 0;
    int m_recoveries = 0;
    Request m_lastKind = Request::FlashRead;
    std::function<void()> m_noteChanged;
    std::function<bool()> m_slowerRate;
};
