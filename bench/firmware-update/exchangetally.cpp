/*
 * Sorts a port's traffic into phases by request kind. write classifies each outgoing buffer, opens
 * a new phase when the kind changes, and adds the request and its bytes. read and discardInput add
 * the incoming bytes to the phase in progress. restart() must come before the measured exchange,
 * since it clears the phases and starts the clock that stamps each phase's start.
 */
#include "exchangetally.h"

#include "bootlink.h"
#include "bootpacket.h"

QString ExchangeTally::kindName(Kind kind)
{
    switch (kind) {
    case Kind::SyncStx: return QStringLiteral("sync STX");
    case Kind::LoneEtx: return QStringLiteral("lone ETX");
    case Kind::BootInfo: return QStringLiteral("bootloader info");
    case Kind::ReadFlash: return QStringLiteral("read program memory");
    case Kind::FlashCrc: return QStringLiteral("block CRCs");
    case Kind::Erase: return QStringLiteral("erase");
    case Kind::Write: return QStringLiteral("write program memory");
    case Kind::ReadEeprom: return QStringLiteral("read EEPROM");
    case Kind::WriteEeprom: return QStringLiteral("write EEPROM");
    case Kind::WriteConfig: return QStringLiteral("write configuration");
    case Kind::Other: break;
    }
    return QStringLiteral("other");
}

void ExchangeTally::restart()
{
    sent = received = 0;
    m_phases.clear();
    m_clock.start();
}

ExchangeTally::Kind ExchangeTally::kindOf(const QByteArray &data)
{
    using namespace BootControl;
    // A single STX or ETX buffer is its own kind, checked before any frame is parsed.
    if (data.size() == 1 && data[0] == STX)
        return Kind::SyncStx;
    if (data.size() == 1 && data[0] == ETX)
        return Kind::LoneEtx;
    // The bootloader info request goes out without its STX, right after the
    // synchronisation's, which starts its frame.
    qsizetype at = 0;
    // Leading STX bytes are skipped, so a buffer made only of STX bytes, longer than one, is
    // Other.
    while (at < data.size() && data[at] == STX)
        ++at;
    if (at >= data.size())
        return Kind::Other;
    // A command code equal to a control byte goes out escaped.
    if (data[at] == DLE)
        ++at;
    if (at >= data.size())
        return Kind::Other;
    const quint8 command = quint8(data[at]);
    switch (command) {
    case BootPacket::ReadBootloaderInfo: return Kind::BootInfo;
    case BootPacket::ReadFlash: return Kind::ReadFlash;
    case BootPacket::ReadFlashCrc: return Kind::FlashCrc;
    case BootPacket::EraseFlash:
    case BootPacket::BulkErase: return Kind::Erase;
    case BootPacket::WriteFlash: return Kind::Write;
    case BootPacket::ReadEeprom: return Kind::ReadEeprom;
    case BootPacket::WriteEeprom: return Kind::WriteEeprom;
    case BootPacket::WriteConfig: return Kind::WriteConfig;
    default: return Kind::Other;
    }
}

qint64 ExchangeTally::write(const QByteArray &data)
{
    const Kind kind = kindOf(data);
    // Three write buffers in a row form one phase with three requests; a CRC request between them
    // starts a new phase, and the next write starts another.
    if (m_phases.isEmpty() || m_phases.last().kind != kind)
        m_phases.append({kind, m_clock.nsecsElapsed()});
    const qint64 n = CountingLine::write(data);
    m_phases.last().requests += 1;
    // A failed write, returning a negative count, adds no bytes.
    m_phases.last().bytes += qMax<qint64>(n, 0);
    return n;
}

void ExchangeTally::addReceived(qint64 bytes)
{
    // Bytes that come before any request of the tally belong to nothing it measures.
    if (!m_phases.isEmpty())
        m_phases.last().bytes += bytes;
}

QByteArray ExchangeTally::read(qint64 n)
{
    const QByteArray bytes = CountingLine::read(n);
    addReceived(bytes.size());
    return bytes;
}

void ExchangeTally::discardInput()
{
    const qint64 before = received;
    CountingLine::discardInput();
    // Dropped input is measured by how much the received count grew, so it is charged to the
    // current phase like read bytes.
    addReceived(received - before);
}
