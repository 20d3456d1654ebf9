#pragma once

#include <QByteArray>
#include <QtGlobal>

class BootEngine;

// What a serial line does to bytes when the host sets one rate and the bootloader measured
// another, on a cable and bootloader that follow rates only up to a limit. The in-process line
// passes every byte through these rules; the pty program does when told the limit.
//
// - In autobaud the bootloader locks to the rate of the STX that reaches it and keeps it until
//   a reset, or a lone ETX it can read.
// - A host byte reaches a locked bootloader as sent only at the locked rate; at any other rate
//   it arrives garbled. The bootloader's answers reach the host as sent only when the host
//   reads at the locked rate.
// - Above the limit every byte is garbled both ways, and a byte that reaches the bootloader in
//   autobaud makes it lock to a rate nobody sends at: it hears nothing more until a reset.
// - Garbled bytes are never the protocol's control bytes, so garbage neither starts, ends nor
//   escapes a frame: a rate that does not fit fails plainly, it does not corrupt by chance.
class LineRates
{
public:
    // 0: no limit.
    void setMaxBaud(qint32 baud) { m_maxBaud = baud; }

    // One byte from the host at hostBaud: what the engine gets (nothing when it hears
    // nothing), and the engine's answer as the host reads it.
    QByteArray carry(BootEngine &engine, char byte, qint32 hostBaud);
    // The target was reset: back to autobaud, whatever it had locked to.
    void reset();

private:
    bool beyondLimit(qint32 baud) const { return m_maxBaud > 0 && baud > m_maxBaud; }

    qint32 m_maxBaud = 0;
    // The rate the bootloader locked to; 0 in autobaud, -1 when it locked to garbage.
    qint32 m_lockedBaud = 0;
};
