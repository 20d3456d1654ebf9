#pragma once

#include "bootengine.h"
#include "faultinjector.h"
#include "simdevice.h"
#include "simmemory.h"

// One simulated marker: its memory, its bootloader and the faults on its transmit line.
// The in-process port and the pty program both drive it through receive().
class SimMarker
{
public:
    enum class Contents { AsShipped, Erased };

    explicit SimMarker(const SimDevice &device = SimDevice::markerBoard(),
                       Contents contents = Contents::AsShipped);

    const SimDevice &device() const { return m_memory.device(); }
    SimMemory &memory() { return m_memory; }
    const SimMemory &memory() const { return m_memory; }
    BootEngine &engine() { return m_engine; }
    const BootEngine &engine() const { return m_engine; }
    const FaultInjector &injector() const { return m_injector; }

    void setFaults(const SimFaults &faults);

    // Bytes from the line in, the target's answer (after injected faults) out.
    QByteArray receive(const QByteArray &bytes);
    // The target comes out of reset into its bootloader.
    void resetIntoBootloader() { m_engine.reset(); }

    // Writes to or erases of the bootloader's own region so far.
    quint64 bootloaderWrites() const { return m_memory.bootloaderHits(); }

private:
    SimMemory m_memory;
    BootEngine m_engine;
    FaultInjector m_injector;
};
