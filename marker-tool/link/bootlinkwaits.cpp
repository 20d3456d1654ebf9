// Every wait of the link: for data, for the pauses of the line procedures, and for a quiet line
// after a failed receive. All of them run on the line's clock and sleep on the line instead of
// spinning; the idle hook runs between slices wherever the window may be served.
#include "bootlink.h"

#include "linklog.h"

#include <algorithm>

namespace {

// Waits that serve the window look at the line in slices this long, so the window stays
// responsive without the wait spinning a core.
constexpr qint64 WaitSliceMs = 5;

// A line that never goes quiet (a babbling peer) must not hold the link for ever: past this
// many quiet times the send goes ahead, and whatever the peer then sends is checked like any
// other reply.
constexpr qint64 QuietWaitLimitFactor = 10;
// The tail of a long damaged reply can take longer than ten short quiet times to go by.
constexpr qint64 QuietWaitLimitFloorNs = 2'000'000'000;

} // namespace

qint64 BootLink::sliceMs(bool serveEvents, qint64 leftMs) const
{
    // Without a hook there is nothing to serve between slices: one sleep does.
    return serveEvents && m_idleHook ? WaitSliceMs : std::max<qint64>(leftMs, 1);
}

void BootLink::serveIdle()
{
    if (!m_idleHook)
        return;
    ++m_idleDepth;
    m_idleHook();
    --m_idleDepth;
}

bool BootLink::waitForByte(const LinkTimer &timer, qint64 limitMs, bool serveEvents)
{
    while (m_port->bytesAvailable() <= 0) {
        const qint64 elapsed = timer.elapsedMs();
        if (elapsed > limitMs || !m_port->isOpen())
            return false;
        // Until the elapsed whole milliseconds pass the limit.
        const qint64 left = limitMs + 1 - elapsed;
        if (serveEvents)
            serveIdle();
        m_port->waitForReadyRead(int(std::clamp<qint64>(left, 1, sliceMs(serveEvents, left))));
    }
    return true;
}

bool BootLink::waitForBodyByte(const LinkTimer &timer, qint64 limitMs)
{
    // A reply still arriving is not cut off at its time-out: as with a port read, each byte may
    // take up to the read time-out, and only a pause that long ends a body past its time-out.
    // The body limits of receiveRaw() bound a peer that never stops.
    while (m_port->bytesAvailable() <= 0) {
        if (!m_port->isOpen())
            return false;
        if (!m_port->waitForReadyRead(m_port->readTimeoutMs()) && timer.elapsedMs() > limitMs)
            return false;
    }
    return true;
}

bool BootLink::waitForEscapedByte()
{
    return m_port->bytesAvailable() > 0 || m_port->waitForReadyRead(m_port->readTimeoutMs());
}

void BootLink::waitAtLeastMs(qint64 ms)
{
    // elapsedMs() counts whole milliseconds, so exceeding ms - 1 means at least ms have passed.
    LinkTimer timer(clock());
    while (timer.elapsedMs() <= ms - 1) {
        serveIdle();
        clock().sleepNs(1000000);
    }
}

void BootLink::settleLine()
{
    if (m_replyOwed) {
        m_replyOwed = false;
        if (m_quietMs <= 0) {
            // The reply to the last request was never read: it may still be on its way. A
            // bootloader starts its reply within a port's read time-out.
            qCWarning(lcLink, "The last request's reply was not read; waiting for a quiet line.");
            m_quietMs = std::max<qint64>(m_port->readTimeoutMs(), MinQuietMs);
            m_quietFromNs = clock().nowNs();
        }
    }
    if (m_quietMs <= 0 || !m_port->isOpen())
        return;
    const qint64 quietNs = m_quietMs * 1000000;
    const qint64 limitNs = std::max(quietNs * QuietWaitLimitFactor, QuietWaitLimitFloorNs);
    LinkTimer overall(clock());
    qint64 quietFromNs = m_quietFromNs;
    qint64 discarded = 0;
    for (;;) {
        // Wait first, then look: the failed receive has only just looked at the line.
        const qint64 quietForNs = clock().nowNs() - quietFromNs;
        if (quietForNs < quietNs) {
            serveIdle();
            const qint64 leftMs = (quietNs - quietForNs + 999999) / 1000000;
            m_port->waitForReadyRead(int(std::clamp<qint64>(leftMs, 1, sliceMs(true, leftMs))));
        }
        const qint64 waiting = m_port->bytesAvailable();
        if (waiting > 0) {
            // When these bytes came is unknown; the quiet time starts again from now.
            discarded += waiting;
            m_port->discardInput();
            quietFromNs = clock().nowNs();
        } else if (clock().nowNs() - quietFromNs >= quietNs) {
            break;
        }
        if (overall.elapsedNs() >= limitNs) {
            qCWarning(lcLink, "Line not quiet after %lld ms; sending anyway.",
                      overall.elapsedMs());
            break;
        }
    }
    if (discarded > 0)
        qCWarning(lcLink, "Discarded %lld late bytes before sending.", discarded);
    m_quietMs = 0;
}
