#include "simserialline.h"

#include "simlog.h"
#include "simmarker.h"

#include <QDeadlineTimer>

#include <chrono>
#include <limits>

namespace {
// A real port stops taking data past this many waiting bytes; so does this one.
constexpr size_t ReceiveLimit = 1048575;
// Arrival times kept for inspection; a long run stops recording past this many.
constexpr qsizetype ArrivalRecordLimit = 1 << 20;
// What one look at bytesAvailable() costs on a virtual clock when nothing is on its way.
constexpr qint64 PollNs = 1000000;
} // namespace

SimSerialLine::SimSerialLine(SimMarker &marker, LinkClock &clock)
    : m_marker(marker)
    , m_clock(clock)
    , m_virtual(dynamic_cast<VirtualClock *>(&clock))
{
}

void SimSerialLine::setPortName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_portName = name;
}

QString SimSerialLine::portName() const
{
    QMutexLocker lock(&m_mutex);
    return m_portName;
}

void SimSerialLine::setBaudRate(qint32 baud)
{
    QMutexLocker lock(&m_mutex);
    promote(); // bytes already through arrived at the old rate
    m_baud = baud;
}

qint32 SimSerialLine::baudRate() const
{
    QMutexLocker lock(&m_mutex);
    return m_baud;
}

qint64 SimSerialLine::byteNs() const
{
    return m_baud > 0 ? 10'000'000'000LL / m_baud : 0;
}

bool SimSerialLine::open()
{
    QMutexLocker lock(&m_mutex);
    if (m_open)
        return true;
    if (m_openFails || m_cablePulled) {
        m_lastOpenFailure = m_cablePulled ? OpenFailure::Other : m_openFailureKind;
        return false;
    }
    m_lastOpenFailure = OpenFailure::None;
    m_open = true;
    record(LineEvent::Open, true);
    return true;
}

void SimSerialLine::close()
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return;
    // As a system port does, closing lets what was written go out first.
    waitUntil(m_hostSendingUntil, [&] { return m_outgoing.empty(); });
    record(LineEvent::Close, false);
    m_open = false;
    // Closing drops the modem lines and the break, and forgets what was received.
    m_dtr = m_rts = m_break = false;
    applyResetModel();
    m_ready.clear();
    forgetInFlight();
    // The marker goes back to autobaud when its port closes, as at a reset: whatever rate it
    // had measured, and a bootloader that had stopped answering, start afresh.
    if (m_target == Target::Bootloader)
        m_marker.resetIntoBootloader();
}

bool SimSerialLine::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

qint64 SimSerialLine::bytesAvailable()
{
    QMutexLocker lock(&m_mutex);
    promote();
    if (m_virtual && m_changes == m_changesAtLastPoll) {
        // Asked again with nothing done in between: the caller polls, so let time pass.
        const qint64 next = nextArrivalNs();
        m_virtual->advanceTo(next != std::numeric_limits<qint64>::max() ? next : nowNs() + PollNs);
        promote();
    }
    m_changesAtLastPoll = m_changes;
    return qint64(m_ready.size());
}

QByteArray SimSerialLine::read(qint64 n)
{
    QMutexLocker lock(&m_mutex);
    if (n <= 0)
        return {};
    waitUntil(nowNs() + qint64(m_readTimeoutMs) * 1000000, [&] { return qint64(m_ready.size()) >= n; });
    const qint64 count = qMin(n, qint64(m_ready.size()));
    QByteArray out(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        out[i] = m_ready.front();
        m_ready.pop_front();
    }
    ++m_changes;
    return out;
}

bool SimSerialLine::peek(char *byte)
{
    QMutexLocker lock(&m_mutex);
    promote();
    if (m_ready.empty())
        return false;
    *byte = m_ready.front();
    return true;
}

qint64 SimSerialLine::write(const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    promote();
    record(LineEvent::Write, true, data);
    if (!m_open)
        return -1;
    // Handed to the system at once; each byte is through one byte time after the one before.
    const qint64 step = byteNs();
    qint64 at = qMax(nowNs(), m_hostSendingUntil);
    for (char c : data) {
        at += step;
        m_outgoing.push_back({at, c});
    }
    m_hostSendingUntil = at;
    promote(); // without a rate the target has it all now
    if (m_writesUntilPulled > 0 && --m_writesUntilPulled == 0)
        pullCable();
    return data.size();
}

void SimSerialLine::pullCableAfterWrites(int writes)
{
    QMutexLocker lock(&m_mutex);
    m_writesUntilPulled = writes;
    if (writes == 0)
        pullCable();
}

void SimSerialLine::plugInCable()
{
    QMutexLocker lock(&m_mutex);
    m_cablePulled = false;
    m_writesUntilPulled = -1;
}

void SimSerialLine::pullCable()
{
    m_writesUntilPulled = -1;
    m_cablePulled = true;
    if (!m_open)
        return;
    // No drain: the port is gone with whatever it still held, both ways.
    record(LineEvent::Close, false);
    m_open = false;
    m_ready.clear();
    forgetInFlight();
    ++m_changes;
}

void SimSerialLine::discardInput()
{
    QMutexLocker lock(&m_mutex);
    promote();
    record(LineEvent::Discard, true);
    m_ready.clear();
}

void SimSerialLine::flush()
{
    QMutexLocker lock(&m_mutex);
    waitUntil(m_hostSendingUntil, [&] { return m_outgoing.empty(); });
}

void SimSerialLine::setBreak(bool on)
{
    QMutexLocker lock(&m_mutex);
    setLine(LineEvent::Break, &m_break, on);
}

void SimSerialLine::setDtr(bool on)
{
    QMutexLocker lock(&m_mutex);
    setLine(LineEvent::Dtr, &m_dtr, on);
}

void SimSerialLine::setRts(bool on)
{
    QMutexLocker lock(&m_mutex);
    setLine(LineEvent::Rts, &m_rts, on);
}

bool SimSerialLine::waitForReadyRead(int ms)
{
    QMutexLocker lock(&m_mutex);
    // As a system port: a closed one has nothing to wait for.
    if (!m_open)
        return false;
    return waitUntil(nowNs() + qint64(qMax(ms, 0)) * 1000000, [&] { return !m_ready.empty(); });
}

void SimSerialLine::setReadTimeoutMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_readTimeoutMs = ms;
}

int SimSerialLine::readTimeoutMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_readTimeoutMs;
}

SimSerialLine::Target SimSerialLine::target() const
{
    QMutexLocker lock(&m_mutex);
    return m_target;
}

void SimSerialLine::setTarget(Target target)
{
    QMutexLocker lock(&m_mutex);
    promote();
    if (target == Target::Bootloader && m_target != Target::Bootloader)
        m_marker.resetIntoBootloader();
    m_target = target;
}

void SimSerialLine::setReplyDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_replyDelayNs = qint64(ms) * 1000000;
}

void SimSerialLine::preloadReceived(const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    promote();
    for (char c : bytes)
        m_ready.push_back(c);
    ++m_changes;
    m_arrived.wakeAll();
}

void SimSerialLine::prefixNextReply(const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    m_prefix += bytes;
}

void SimSerialLine::setOpenFails(bool fails, OpenFailure why)
{
    QMutexLocker lock(&m_mutex);
    m_openFails = fails;
    m_openFailureKind = why;
}

SerialLine::OpenFailure SimSerialLine::lastOpenFailure() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastOpenFailure;
}

QList<SimSerialLine::LineEvent> SimSerialLine::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

QList<qint64> SimSerialLine::eventTimes(LineEvent::Kind kind) const
{
    QMutexLocker lock(&m_mutex);
    QList<qint64> times;
    for (const LineEvent &e : m_events) {
        if (e.kind == kind)
            times.append(e.ns);
    }
    return times;
}

QList<qint64> SimSerialLine::eventTimes(LineEvent::Kind kind, bool on) const
{
    QMutexLocker lock(&m_mutex);
    QList<qint64> times;
    for (const LineEvent &e : m_events) {
        if (e.kind == kind && e.on == on)
            times.append(e.ns);
    }
    return times;
}

QList<qint64> SimSerialLine::arrivalTimes() const
{
    QMutexLocker lock(&m_mutex);
    return m_arrivals;
}

void SimSerialLine::clearEvents()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
    m_arrivals.clear();
}

void SimSerialLine::record(LineEvent::Kind kind, bool on, const QByteArray &data)
{
    m_events.append({kind, nowNs(), on, data});
    ++m_changes;
}

void SimSerialLine::setLine(LineEvent::Kind kind, bool *line, bool on)
{
    if (!m_open)
        return;
    promote(); // what arrived before the change met the lines as they were
    record(kind, on);
    *line = on;
    applyResetModel();
}

void SimSerialLine::applyResetModel()
{
    const bool held = m_rts && !m_dtr;
    if (held && m_target != Target::InReset) {
        m_target = Target::InReset;
        m_scheduled.clear(); // a target in reset stops sending mid-reply
        m_targetSendingUntil = nowNs();
        qCDebug(lcSim) << "target held in reset";
    } else if (!held && m_target == Target::InReset) {
        m_target = m_break ? Target::Bootloader : Target::Application;
        if (m_target == Target::Bootloader)
            m_marker.resetIntoBootloader();
        qCDebug(lcSim) << "target released into" << (m_break ? "its bootloader" : "its application");
    }
}

void SimSerialLine::deliver(char byte, qint64 at)
{
    if (m_target != Target::Bootloader || m_break)
        return;
    qint64 holdNs = 0;
    QByteArray out = m_marker.receiveAt(QByteArray(1, byte), m_baud, &holdNs);
    if (out.isEmpty())
        return;
    out.prepend(m_prefix);
    m_prefix.clear();
    scheduleAnswer(out, at + m_replyDelayNs + holdNs);
}

void SimSerialLine::scheduleAnswer(const QByteArray &bytes, qint64 startNs)
{
    // The target's transmitter sends one byte after another, after what it is still sending.
    const qint64 step = byteNs();
    qint64 at = qMax(startNs, m_targetSendingUntil);
    for (char c : bytes) {
        at += step;
        m_scheduled.push_back({at, c});
    }
    m_targetSendingUntil = at;
    m_arrived.wakeAll();
}

void SimSerialLine::promote()
{
    const qint64 now = nowNs();
    // The host's bytes first: one arriving now may start an answer that is due now as well.
    while (!m_outgoing.empty() && m_outgoing.front().at <= now) {
        const Scheduled next = m_outgoing.front();
        m_outgoing.pop_front();
        deliver(next.byte, next.at);
    }
    while (!m_scheduled.empty() && m_scheduled.front().at <= now) {
        if (m_ready.size() < ReceiveLimit)
            m_ready.push_back(m_scheduled.front().byte);
        if (m_arrivals.size() < ArrivalRecordLimit)
            m_arrivals.append(m_scheduled.front().at);
        m_scheduled.pop_front();
        ++m_changes;
    }
}

void SimSerialLine::forgetInFlight()
{
    m_outgoing.clear();
    m_scheduled.clear();
    m_hostSendingUntil = m_targetSendingUntil = nowNs();
}

qint64 SimSerialLine::nextArrivalNs() const
{
    qint64 next = std::numeric_limits<qint64>::max();
    if (!m_outgoing.empty())
        next = m_outgoing.front().at;
    if (!m_scheduled.empty())
        next = qMin(next, m_scheduled.front().at);
    return next;
}

template <typename Ready>
bool SimSerialLine::waitUntil(qint64 deadlineNs, Ready ready)
{
    ++m_changes; // a wait is not a poll
    for (;;) {
        promote();
        if (ready())
            return true;
        const qint64 now = nowNs();
        if (now >= deadlineNs)
            return false;
        const qint64 wakeAt = qMin(deadlineNs, nextArrivalNs());
        if (m_virtual) {
            m_virtual->advanceTo(wakeAt);
            continue;
        }
        m_arrived.wait(&m_mutex, QDeadlineTimer(std::chrono::nanoseconds(qMax<qint64>(wakeAt - now, 1000)),
                                                Qt::PreciseTimer));
    }
}
