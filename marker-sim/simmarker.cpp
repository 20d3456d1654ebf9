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

QByteArray SimMarker::receive(const QByteArray &bytes, int *lateMs)
{
    const QByteArray out = m_injector.apply(m_engine.receive(m_hostInjector.apply(bytes)));
    const int late = m_engine.takeLateMs();
    if (lateMs)
        *lateMs = late;
    return out;
}
