#include "simmarker.h"

#include "shippedcontents.h"

namespace {
// The host's bytes get their own random sequence, so switching host faults on or off leaves
// the faults on the target's bytes as they were for the same seed.
constexpr quint32 HostStreamSalt = 0x5EED0057u;
} // namespace

SimMarker::SimMarker(const SimDevice &device, Contents contents)
    : m_memory(device)
    , m_engine(m_memory)
{
    if (contents == Contents::AsShipped)
        fillAsShipped(m_memory);
}

void SimMarker::setFaults(const SimFaults &faults)
{
    m_engine.setFaults(faults);
    m_injector.setRates({faults.corruptRate, faults.dropRate, faults.insertRate}, faults.seed);
    m_hostInjector.setRates({faults.hostCorruptRate, faults.hostDropRate, faults.hostInsertRate},
                            faults.seed ^ HostStreamSalt);
}

QByteArray SimMarker::receive(const QByteArray &bytes, qint64 *holdNs)
{
    const QByteArray out = m_injector.apply(m_engine.receive(m_hostInjector.apply(bytes)));
    const qint64 hold = m_engine.takeHoldNs();
    if (holdNs)
        *holdNs = hold;
    return out;
}

QByteArray SimMarker::receiveAt(const QByteArray &bytes, qint32 hostBaud, qint64 *holdNs)
{
    QByteArray answer;
    for (char c : m_hostInjector.apply(bytes))
        answer += m_rates.carry(m_engine, c, hostBaud);
    const QByteArray out = m_injector.apply(answer);
    const qint64 hold = m_engine.takeHoldNs();
    if (holdNs)
        *holdNs = hold;
    return out;
}

BootEngine::FlashTiming SimMarker::assumedFlashTiming()
{
    // Figures of a small microcontroller's self-programming, assumed, not measured on the
    // marker: a 1 KiB erase block 20 ms, a 64-byte write block 2 ms, an EEPROM byte 4 ms.
    return {20'000'000, 2'000'000, 4'000'000};
}
