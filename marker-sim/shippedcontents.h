#pragma once

class SimMemory;

// Fills the memory as a marker leaves the factory.
//
// Program memory: a firmware image (a deterministic stand-in, not real code) from address 0,
// whose reset vector jumps into the bootloader and whose own start sits just below it, and the
// bootloader's code in its region; the rest is blank.
// EEPROM, for devices with the marker's 1 KiB layout: offsets 0-511 hold placeholder settings
// (each setting at the editor's initial value, other bytes 0xFF) with firmware version 1.0.3 at
// offsets 220-222; offsets 512-1023 hold a placeholder boot screen (a frame around a checker
// pattern). The real settings layout and defaults belong to the settings model, not to the
// simulator. Configuration bytes take the device's defaults; the user id stays blank.
void fillAsShipped(SimMemory &memory);
