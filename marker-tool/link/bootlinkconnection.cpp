// The line procedures: open and configure the port, drive reset and BREAK with the timing the
// bootloader needs, and synchronise with its autobaud.
#include "bootlink.h"

#include "bootpacket.h"
#include "linklog.h"

#include <algorithm>

using namespace BootControl;

namespace {

// The bootloader answers an STX within this long once its autobaud has locked.
constexpr qint64 SyncIntervalMs = 40;
// The bootloader info reply follows the request within this long.
constexpr int BootInfoTimeoutMs = 1000;

double seconds(const LinkTimer &t)
{
    return double(t.elapsedNs()) / 1e9;
}

} // namespace

Result BootLink::open()
{
    if (m_port->isOpen())
        return Result::Success;
    m_port->open();
    return m_port->isOpen() ? Result::Success : Result::PortOpenFailed;
}

void BootLink::close()
{
    if (m_port->isOpen())
        m_port->close();
    // Closing drops whatever was on its way; a new connection owes no quiet wait.
    m_quietMs = 0;
    m_replyOwed = false;
    m_timedOutSinceReply = false;
}

bool BootLink::isOpen() const
{
    return m_port->isOpen();
}

QString BootLink::baudRateText() const
{
    return QString::number(m_port->baudRate());
}

void BootLink::assertReset()
{
    if (!isOpen())
        return;
    m_port->setRts(true);
    m_port->setDtr(false);
}

void BootLink::releaseReset()
{
    if (!isOpen())
        return;
    m_port->setRts(false);
    m_port->setDtr(true);
}

void BootLink::assertBreak()
{
    if (!isOpen())
        return;
    m_port->flush();
    m_port->setBreak(true);
}

void BootLink::clearBreak()
{
    if (!isOpen())
        return;
    m_port->setBreak(false);
}

void BootLink::releaseIntoBootloader()
{
    if (!isOpen())
        return;
    releaseReset();
    // The target must come out of reset while the line is still in BREAK.
    waitAtLeastMs(5);
    clearBreak();
    // Give the bootloader time to settle before the first autobaud STX.
    waitAtLeastMs(35);
}

BootInfo BootLink::readBootInfo(int syncRetries)
{
    // Nothing can answer on a closed port; do not spend the retries waiting for it.
    if (!isOpen())
        return {};
    if (refuseNested())
        return {};
    return exchangeBootInfo(syncRetries);
}

BootInfo BootLink::exchangeBootInfo(int syncRetries)
{
    // A reply still owed to an earlier request must not be taken for the sync answer.
    settleLine();
    LinkTimer t(clock());
    if (m_port->bytesAvailable() > 0)
        m_port->discardInput();

    send(QByteArray(1, STX));
    qCDebug(lcLink, "write 1. %fs", seconds(t));

    const QByteArray rest = BootPacket(BootPacket::ReadBootloaderInfo).frame().mid(1);
    int junkBudget = 25;

    for (;;) {
        if (m_port->bytesAvailable() <= 0) {
            // Every STX, the last one too, gets a whole interval for its answer.
            if (t.elapsedMs() > SyncIntervalMs) {
                if (syncRetries < 1)
                    return {};
                qCWarning(lcLink, "Timed out waiting for sync, sending another STX. timeout: %d",
                          syncRetries);
                send(QByteArray(1, STX));
                t.restart();
                --syncRetries;
                continue;
            }
            // Sleep until data arrives or the next STX is due; the window is not served here.
            m_port->waitForReadyRead(
                int(std::max<qint64>(SyncIntervalMs + 1 - t.elapsedMs(), 1)));
            continue;
        }

        char byte = 0;
        if (!m_port->peek(&byte))
            continue;
        if (byte != STX) {
            m_port->read(1);
            if (junkBudget > 0) {
                qCDebug(lcLink, "Received junk %x %fs", quint8(byte), seconds(t));
                --junkBudget;
            }
            continue;
        }

        // The answering STX stays unread: it starts the reply.
        qCDebug(lcLink, "Received STX, sending packet. %fs", seconds(t));
        if (send(rest) < rest.size()) {
            qCWarning(lcLink, "could not transmit bootinfo request");
            return {};
        }
        qCDebug(lcLink, "send packet. %fs", seconds(t));
        t.restart();
        QByteArray reply;
        Result result = receive(reply, BootInfoTimeoutMs);
        qCDebug(lcLink, "get packet: %fs", seconds(t));
        if (result == Result::Success && !BootInfo::hasDecodableLength(reply.size())) {
            qCWarning(lcLink, "Bootloader info of %d bytes; expected 10 or 12.",
                      int(reply.size()));
            result = Result::ReplyLengthMismatch;
        }
        if (noteReceive(result, BootInfoTimeoutMs) != Result::Success) {
            qCWarning(lcLink, "%s", qPrintable(errorText(result)));
            return {};
        }
        return BootInfo::decode(reply);
    }
}

BootInfo BootLink::reopenIntoBootloader(int syncRetries)
{
    if (refuseNested())
        return {};
    close();
    waitAtLeastMs(PortClosedMs);
    if (open() != Result::Success) {
        qCWarning(lcLink, "The port could not be opened again.");
        return {};
    }
    assertBreak();
    assertReset();
    // Held in reset a little longer than 4 ms, as at the connect's first reset.
    waitAtLeastMs(5);
    releaseIntoBootloader();
    return readBootInfo(syncRetries);
}

void BootLink::sendAutobaudEtx()
{
    if (!isOpen())
        return;
    if (refuseNested())
        return;
    qCDebug(lcLink, "Sending ETX to force autobaud re-entry for baud rate change.");
    send(QByteArray(1, ETX));
}
