#include "simmarker.h"

#include "shippedcontents.h"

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
    m_injector.setFaults(faults);
}

QByteArray SimMarker::receive(const QByteArray &bytes)
{
    return m_injector.apply(m_engine.receive(bytes));
}
