#pragma once

#include <QtGlobal>

// How long a reply is waited for beyond the line time of the request and of the reply. Until a
// reply of the kind has come, the kind's default: the longest the bootloader may take. Then four
// times the longest recent delay, at least MinMs and never more than the default, so that a lost
// request or reply costs a fraction of a second instead of the default's worst case. The delay
// is learned per unit of the memory work a request asks for (EEPROM bytes or write blocks
// written, erase blocks erased): a marker's flash and EEPROM take time by the byte and the
// block, so a request with twice the work of the last is waited for twice as long, not timed
// out. A bootloader that turns slower than that runs into time-outs in a row, and the stall
// recovery that follows forgets what was learned: waiting longer instead would let its late
// answers pass for the answers to later requests.
class ReplyWait
{
public:
    // A USB serial adapter alone may hold a reply back by a frame (16 ms); the learned delay of
    // a real cable covers that.
    static constexpr qint64 MinMs = 20;
    static constexpr qint64 DelayFactor = 4;

    // The wait for a request asking for units of work (1 for a request whose work does not
    // grow with its size).
    qint64 ms(qint64 defaultMs, qint64 units = 1) const;
    // A reply came delayMs after its request for units of work was through. A longer delay per
    // unit counts at once; a shorter one draws the recent delay down by an eighth of the
    // difference, so that one slow reply does not make every lost request cost seconds for the
    // rest of the connection.
    void answered(qint64 delayMs, qint64 units = 1);
    void forget() { m_recentUsPerUnit = -1; }

private:
    qint64 m_recentUsPerUnit = -1;
};
