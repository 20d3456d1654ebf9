#include "lineadaptation.h"

#include "opslog.h"

namespace {
// Sync attempts after each reset, as at the connect's second try.
constexpr int RecoverySyncRetries = 10;
// A reset that brings no answer is tried once more before the operation stops.
constexpr int ResetsPerRecovery = 2;
} // namespace

LineAdaptation::LineAdaptation(BootLink &link) : m_link(link) {}

qint64 LineAdaptation::replyWaitMs(Request kind, qint64 defaultMs, qint64 units) const
{
    return m_kinds[index(kind)].wait.ms(defaultMs, units);
}

void LineAdaptation::connected(const BootInfo &info, const DeviceIdentity &identity)
{
    m_expected = info;
    m_identity = identity;
    m_kinds = {};
}

void LineAdaptation::startOperation()
{
    m_retries = 0;
    m_recoveries = 0;
    for (Kind &k : m_kinds)
        k.rule.progressed();
}

void LineAdaptation::succeeded(Request kind, qint64 units)
{
    Kind &k = m_kinds[index(kind)];
    k.size.succeeded();
    k.wait.answered(m_link.lastReplyDelayMs(), units);
    k.rule.progressed();
    m_lastKind = kind;
}

ProgressRule::Next LineAdaptation::failed(Request kind, Result result, qint64 requestBytes)
{
    PacketSize &size = m_kinds[index(kind)].size;
    ProgressRule &rule = m_kinds[index(kind)].rule;
    const bool smallest = size.atSmallest() || requestBytes <= size.smallest();
    const bool write = kind == Request::FlashWrite || kind == Request::EepromWrite;
    ProgressRule::Next next = rule.failed(result, smallest, m_link.clock().nowMs(),
                                          write ? ProgressRule::RecoverAfterWriteTimeouts
                                                : ProgressRule::RecoverAfterTimeouts);
    size.failed(requestBytes);
    ++m_retries;
    m_lastKind = kind;
    if (next == ProgressRule::Next::Recover
        && (m_recoveries >= RecoveriesPerOperation || !m_expected.answered())) {
        qCWarning(lcOps, "The bootloader does not answer, and no reset is left to try.");
        next = ProgressRule::Next::GiveUp;
    }
    if (next == ProgressRule::Next::GiveUp) {
        qCWarning(lcOps, "Giving up after %d failed exchanges (%s)", m_retries,
                  qPrintable(BootLink::errorText(result)));
        // What is asked next (a read-back, the next step) starts a count of its own.
        rule.progressed();
    }
    noteChanged();
    return next;
}

Result LineAdaptation::nextAttempt(Request kind, Result failure, qint64 requestBytes,
                                   const AbortToken &abort)
{
    if (!ProgressRule::mendable(failure))
        return failure;
    const ProgressRule::Next next = failed(kind, failure, requestBytes);
    if (next == ProgressRule::Next::GiveUp)
        return failure;
    m_link.serveIdle();
    if (abort.requested())
        return Result::Aborted;
    if (next == ProgressRule::Next::Recover && !recover())
        return failure;
    return Result::Success;
}

bool LineAdaptation::recover()
{
    ++m_recoveries;
    qCWarning(lcOps, "The bootloader stopped answering: resetting it (%d of %d)", m_recoveries,
              RecoveriesPerOperation);
    // A rate the line held at the connect may fail later (a cable moved, a motor started):
    // a slower one is tried before the same rate again.
    if (m_slowerRate && m_slowerRate()) {
        qCWarning(lcOps, "The line runs at %d baud now; the bootloader answers there.",
                  int(m_link.port() ? m_link.port()->baudRate() : 0));
        afterReset();
        return true;
    }
    for (int attempt = 0; attempt < ResetsPerRecovery; ++attempt) {
        const BootInfo info = m_link.reopenIntoBootloader(RecoverySyncRetries);
        if (!info.answered())
            continue;
        if (!sameMarker(info))
            return false;
        qCWarning(lcOps, "The bootloader answers again after the reset.");
        afterReset();
        return true;
    }
    qCWarning(lcOps, "No bootloader answered after the reset.");
    return false;
}

void LineAdaptation::afterReset()
{
    // A bootloader slower than what was learned may be why it seemed to stall.
    for (Kind &k : m_kinds) {
        k.wait.forget();
        k.rule.recovered(m_link.clock().nowMs());
    }
    noteChanged();
}

bool LineAdaptation::sameMarker(const BootInfo &info)
{
    // Writing on into another device's memory, or into a bootloader that now sits elsewhere,
    // would do harm: anything but the same device and region stops the operation.
    const BootInfo &e = m_expected;
    bool same = info.familyId == e.familyId && info.startBootloader == e.startBootloader
        && info.endBootloader == e.endBootloader && info.majorVersion == e.majorVersion
        && info.minorVersion == e.minorVersion;
    if (same) {
        const quint32 id =
            info.deviceId ? info.deviceId : m_link.readDeviceId(info.familyId).deviceId;
        same = id == m_identity.deviceId;
    }
    if (!same)
        qCWarning(lcOps,
                  "After the reset another device or bootloader answered "
                  "(family %d, bootloader [%X, %X)); stopping.",
                  info.familyId, info.startBootloader, info.endBootloader);
    return same;
}

QString LineAdaptation::note() const
{
    if (m_retries == 0)
        return {};
    return QStringLiteral("noisy line: %1-byte packets, %2 %3")
        .arg(size(m_lastKind).bytes())
        .arg(m_retries)
        .arg(m_retries == 1 ? QStringLiteral("retry") : QStringLiteral("retries"));
}

void LineAdaptation::noteChanged()
{
    if (m_noteChanged)
        m_noteChanged();
}
