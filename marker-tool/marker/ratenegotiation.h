#pragma once

#include "bootinfo.h"
#include "ratememory.h"

#include <QList>
#include <QString>

#include <optional>

class MarkerSession;

// Finds the fastest bootloader rate the cable and the bootloader hold, and keeps the session
// at it. The bootloader measures the rate from the first STX after a reset (autobaud), so a
// faster rate is reached by connecting again at it: each rung runs the connect's own sequence
// at its rate (the port closed and reopened at it, reset, BREAK, release, STX sync,
// BootInfo) and one CRC request as a probe. A lone ETX is not relied on: after a garbled STX
// the bootloader may have locked to a rate nobody sends at, and only a reset brings it back.
// The outcome is remembered per port.
//
// Each connect sets whether it is on: Automatic (the window's and markerctl's default) turns
// it on, a fixed rate off.
class RateNegotiation
{
public:
    // Where a connect starts with nothing remembered, and the floor of every step down.
    static constexpr qint32 StartRate = 19200;
    // The rungs tried after a connect, fastest first; only those above the connect's rate.
    static const QList<qint32> &ladder();

    explicit RateNegotiation(MarkerSession &session);

    void setAutomatic(bool on) { m_automatic = on; }
    // Where outcomes are kept (not owned); by default for this run only.
    void setMemory(RateMemory *memory) { m_memory = memory ? memory : &m_runMemory; }

    // Before a connect under Automatic: the rate it runs at. The rate remembered for the
    // port when the bootloader still answers there (tried at once, so that a connect does not
    // fail on a rate another cable held), else StartRate; in that case the connect climbs
    // afterwards. lineUp: the session is connected on this port now, at the remembered rate
    // if it matches, and needs no try.
    qint32 connectRate(bool lineUp);
    // After a connect that identified the device: under Automatic, when connectRate() found
    // nothing to trust, tries the rungs above the connect's rate, fastest first; the first
    // that passes stays. A failed rung steps down through its reset, and when none passes the
    // line goes back to the connect's rate the same way. The outcome is remembered. Returns
    // the rate in use, or nothing when the bootloader answers at no rate any more.
    std::optional<qint32> climb();
    // During an operation whose requests keep failing at their smallest size: the next rung
    // down (or StartRate) through a reset, further down while a rung does not pass. Returns
    // the rate now in use; nothing under a fixed rate, at the floor, or when no rate below
    // answers (then the line is left at StartRate for the caller's own recovery).
    std::optional<qint32> stepDown();

private:
    // The connect's sequence at rate, and the probe: true when the same bootloader answered.
    bool passesAt(qint32 rate, const BootInfo &expected);
    // The port closed and opened again at rate: on a line without modem lines (a pty) the
    // close is what resets the far end.
    bool reopenAt(qint32 rate);
    // The port closed, and a pause for the far end to see the line let go.
    void closeAndPause();
    void resetIntoBootloader();
    bool probe();
    // rate is the one in use from now: remembered, and the reader's requests sized for it.
    void settle(qint32 rate);
    QString port() const;

    MarkerSession &m_session;
    RunRateMemory m_runMemory;
    RateMemory *m_memory = &m_runMemory;
    // Set by each connect from the person's choice; a session connected by other means keeps
    // the rate it was given.
    bool m_automatic = false;
    // connectRate() found nothing remembered that answers: the connect climbs afterwards.
    bool m_climbDue = false;
};
