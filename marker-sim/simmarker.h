#pragma once

#include "bootengine.h"
#include "faultinjector.h"
#include "linerates.h"
#include "simdevice.h"
#include "simmemory.h"

// One simulated marker: its memory, its bootloader and the faults on both directions of its
// line. The in-process port and the pty program both drive it through receive().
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
    // Faults on what the target sends, and on what reaches it from the host.
    const FaultInjector &injector() const { return m_injector; }
    const FaultInjector &hostInjector() const { return m_hostInjector; }

    void setFaults(const SimFaults &faults);

    // Bytes from the line in (damaged by the host-side faults first), the target's answer
    // (after its own faults) out. *holdNs, when asked, gets how long the transport must hold
    // the answer back beyond its usual delay (flash work with timing on, a late reply); 0 for
    // an answer on time. The line carries every byte as sent, whatever its rate.
    QByteArray receive(const QByteArray &bytes, qint64 *holdNs = nullptr);
    // The same on a line where the rate matters: the host sends and reads at hostBaud, and
    // the line's rules (lineRates()) decide what gets through.
    QByteArray receiveAt(const QByteArray &bytes, qint32 hostBaud, qint64 *holdNs = nullptr);
    LineRates &lineRates() { return m_rates; }
    // The target comes out of reset into its bootloader: autobaud, nothing locked.
    void resetIntoBootloader()
    {
        m_engine.reset();
        m_rates.reset();
    }
    // Assumed times of the bootloader's memory work, stated by the program's --help.
    static BootEngine::FlashTiming assumedFlashTiming();
    void setFlashTiming(const BootEngine::FlashTiming &timing) { m_engine.setFlashTiming(timing); }

    // Writes to or erases of the bootloader's own region so far (refused).
    quint64 bootloaderWrites() const { return m_memory.bootloaderHits(); }
    // Writes and erases that reached any erase block holding part of the bootloader: those of
    // bootloaderWrites() and those into the rest of its blocks (carried out). Tests assert zero.
    quint64 bootloaderTouches() const { return m_memory.bootloaderTouches(); }
    // What the bootloader has done to the memory since start: erase blocks erased, program
    // write blocks written, EEPROM bytes written (the exit summary prints them).
    quint64 erasedBlocks() const { return m_engine.stats().erasedBlocks; }
    quint64 writtenBlocks() const { return m_engine.stats().writtenBlocks; }
    quint64 eepromBytesWritten() const { return m_engine.stats().eepromBytesWritten; }

private:
    SimMemory m_memory;
    BootEngine m_engine;
    FaultInjector m_injector;
    FaultInjector m_hostInjector;
    LineRates m_rates;
};
