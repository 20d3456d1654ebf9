#include "ratenegotiation.h"

#include "blockcrcrequest.h"
#include "bootlink.h"
#include "deviceprofile.h"
#include "markersession.h"
#include "serialline.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcRate, "tessary.rate")

// Sync attempts at each rung: the connect's first try.
constexpr int RungSyncRetries = 2;
// The reset is held a little longer than 4 ms, as the connect's second reset is.
constexpr qint64 ResetHoldNs = 4'100'000;
// Between closing the port and opening it again: on a line without modem lines the far end
// takes the close for its reset, and must get the chance to see the line let go.
constexpr qint64 ReopenPauseNs = 20'000'000;
// Erase blocks whose CRCs the probe asks for: a reply longer than the BootInfo's.
constexpr quint32 ProbeBlocks = 8;

bool sameBootloader(const BootInfo &a, const BootInfo &b)
{
    return a.answered() && a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion
        && a.familyId == b.familyId && a.commandMask == b.commandMask
        && a.startBootloader == b.startBootloader && a.endBootloader == b.endBootloader
        && a.deviceId == b.deviceId;
}

} // namespace

const QList<qint32> &RateNegotiation::ladder()
{
    static const QList<qint32> rungs = {921600, 460800, 230400, 115200, 57600, 38400};
    return rungs;
}

RateNegotiation::RateNegotiation(MarkerSession &session) : m_session(session) {}

QString RateNegotiation::port() const
{
    return m_session.link().port()->portName();
}

qint32 RateNegotiation::connectRate(bool lineUp)
{
    m_climbDue = false;
    const QString name = port();
    const std::optional<qint32> remembered =
        name.isEmpty() ? std::nullopt : m_memory->recall(name);
    if (!remembered || *remembered <= 0) {
        m_climbDue = true;
        return StartRate;
    }
    BootLink &link = m_session.link();
    if (*remembered == StartRate
        || (lineUp && link.isOpen() && link.port()->baudRate() == *remembered))
        return *remembered;
    // A port name is not a cable: another adapter, cable or marker may sit behind it now.
    const qint32 rate = *remembered;
    bool answers = false;
    if (reopenAt(rate)) {
        resetIntoBootloader();
        answers = link.readBootInfo(RungSyncRetries).answered();
    }
    if (answers) {
        // The connect resets the marker again; where the close is all the reset there is, a
        // bootloader that missed it still listens for the next STX after this.
        link.sendAutobaudEtx();
        closeAndPause();
        qCInfo(lcRate, "Connecting at %d baud, the rate remembered for %s", rate, qPrintable(name));
        return rate;
    }
    closeAndPause();
    qCInfo(lcRate, "No answer at %d baud, the rate remembered for %s; starting at %d",
           rate, qPrintable(name), StartRate);
    m_memory->forget(name);
    m_climbDue = true;
    return StartRate;
}

std::optional<qint32> RateNegotiation::climb()
{
    BootLink &link = m_session.link();
    const qint32 connected = link.port()->baudRate();
    if (!m_automatic || !m_climbDue)
        return connected;
    m_climbDue = false;
    const BootInfo expected = m_session.bootInfo();
    // The line is sound at the connect's rate: a lone ETX back to autobaud costs nothing and
    // covers a far end that misses the first close. Later rungs rely on their resets.
    link.sendAutobaudEtx();
    for (const qint32 rate : ladder()) {
        if (rate <= connected)
            break;
        if (passesAt(rate, expected)) {
            settle(rate);
            return rate;
        }
        qCInfo(lcRate, "%d baud does not pass on %s", rate, qPrintable(port()));
    }
    if (!passesAt(connected, expected)) {
        qCWarning(lcRate, "The bootloader no longer answers at %d baud on %s", connected,
                  qPrintable(port()));
        return std::nullopt;
    }
    settle(connected);
    return connected;
}

std::optional<qint32> RateNegotiation::stepDown()
{
    if (!m_automatic)
        return std::nullopt;
    const qint32 from = m_session.link().port()->baudRate();
    QList<qint32> below;
    for (const qint32 rate : ladder()) {
        if (rate < from)
            below.append(rate);
    }
    if (from > StartRate)
        below.append(StartRate);
    const BootInfo expected = m_session.bootInfo();
    for (const qint32 rate : below) {
        if (passesAt(rate, expected)) {
            qCInfo(lcRate, "Stepped down from %d to %d baud on %s", from, rate, qPrintable(port()));
            settle(rate);
            return rate;
        }
    }
    return std::nullopt;
}

bool RateNegotiation::passesAt(qint32 rate, const BootInfo &expected)
{
    if (!reopenAt(rate))
        return false;
    resetIntoBootloader();
    const BootInfo info = m_session.link().readBootInfo(RungSyncRetries);
    return sameBootloader(info, expected) && probe();
}

bool RateNegotiation::reopenAt(qint32 rate)
{
    closeAndPause();
    BootLink &link = m_session.link();
    link.port()->setBaudRate(rate);
    return link.open() == Result::Success;
}

void RateNegotiation::closeAndPause()
{
    BootLink &link = m_session.link();
    link.close();
    LinkTimer pause(link.clock());
    while (pause.elapsedNs() < ReopenPauseNs) {
        link.serveIdle();
        link.clock().sleepNs(std::min<qint64>(1'000'000, ReopenPauseNs - pause.elapsedNs()));
    }
}

void RateNegotiation::resetIntoBootloader()
{
    BootLink &link = m_session.link();
    link.assertReset();
    link.assertBreak();
    LinkTimer hold(link.clock());
    while (hold.elapsedNs() <= ResetHoldNs) {
        link.serveIdle();
        link.clock().sleepNs(1'000'000);
    }
    link.releaseIntoBootloader();
}

bool RateNegotiation::probe()
{
    const DeviceProfile &p = m_session.profile();
    if (p.eraseBlockSize == 0 || p.endFlash <= p.startFlash)
        return true; // no geometry to ask about: the BootInfo exchange is the probe
    quint32 end = p.endFlash;
    if (p.startBootloader > p.startFlash && p.startBootloader < end)
        end = p.startBootloader;
    const quint32 blocks = std::clamp<quint32>((end - p.startFlash) / p.eraseBlockSize, 1, ProbeBlocks);
    QByteArray crcs;
    // No retry: a rung passes only on a line that carries its first answer.
    return requestBlockCrcs(m_session.link(), p, p.startFlash, blocks, crcs, 0) == Result::Success;
}

void RateNegotiation::settle(qint32 rate)
{
    const QString name = port();
    if (!name.isEmpty())
        m_memory->remember(name, rate);
    m_session.setLineRate(rate);
    qCInfo(lcRate, "Bootloader rate on %s: %d baud", qPrintable(name), rate);
}
