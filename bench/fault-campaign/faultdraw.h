#pragma once

#include "simfaults.h"

#include <QRandomGenerator>

namespace Campaign {

// The faults of one trial, drawn from its random sequence. The byte fault rate (log-uniform
// over [1e-5, 1e-2]) is shared evenly by corruption, loss and insertion on both
// directions; each reply fault (a 0x00 gained or lost after the start byte, a stray byte, a
// reply later than any time-out, a withheld reply) is switched on for about one trial in four,
// at a per-reply rate that grows with the byte rate; some trials start with silent STXs or a
// bootloader that stalls. firstRequest is the number of requests the bootloader has already
// answered, so that request-numbered faults land in the action under test, within its span.
struct RequestSpan
{
    int withheld; // late and withheld replies among the first this many requests
    int stall;    // a stall after up to this many
};
// A connect makes a handful of requests, a memory action a few hundred, a firmware update a
// few dozen large ones.
constexpr RequestSpan ConnectSpan{4, 3};
constexpr RequestSpan MemoryActionSpan{60, 200};
constexpr RequestSpan UpdateSpan{40, 50};
SimFaults drawFaults(QRandomGenerator &random, double rate, quint32 seed, int firstRequest,
                     RequestSpan span);
// The byte fault rate: the first draw of a trial's sequence, so the seed alone tells it.
double drawRate(QRandomGenerator &random);

// A fixed byte fault rate for every trial, with byte faults only (no reply faults, silent STXs
// or stalls): what a noisy cable alone does. 0 (the default) draws as above.
void setByteFaultsOnly(double rate);
// The rate set above; 0 when the rate is drawn.
double byteFaultsOnlyRate();

// Every trial on a clean line: the same draws (so the same image, the same action), no faults.
// The campaign's clean twins, whose times the faulty trials are measured against.
void setCleanLine(bool clean);

} // namespace Campaign
