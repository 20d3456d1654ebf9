#pragma once

#include <QString>

class SimMemory;

// The simulated marker's memory kept in a file between runs, as Intel HEX so that a person,
// a test or any HEX tool can read it:
// - program memory: each word at file address (device address x F), least significant byte
//   first, F bytes per word, where F is 2 for Family14 and Family24 (whose 24-bit words get a
//   zero fourth byte) and 1 otherwise; blank 16-byte rows are left out;
// - EEPROM, configuration and user-id bytes: one byte at file address (device address x F);
// - extended linear address records (type 04) above 64 KiB, an end record (type 01) last.
// Loading starts from erased memory, so what is absent from the file reads blank; bytes at
// addresses the device does not have are ignored. A record with a bad checksum or a malformed
// body fails the load (naming the line) before anything is changed.
bool saveSimState(const SimMemory &memory, const QString &path, QString *error);
bool loadSimState(SimMemory &memory, const QString &path, QString *error);
