#pragma once

#include "commandline.h"
#include "result.h"

class MainWindow;

// The unattended sequence (MarkerController::runUnattended) on a built window, as the exit
// code of the command line: 0 when every step succeeded, else the failing step's code; the
// caller decides whether the window then stays open.
//
// Program takes the firmware from the file argument when it is a firmware file (.tff). With a
// HEX file it asks for the firmware file as the window's update does, unless unattended
// (--yes): then it writes the imported HEX image through the update's write and verify. With
// no file at all an unattended program fails, since nobody can name the firmware.
int runCommandLineSequence(MainWindow &window, const CommandLine &commandLine);

// The number the program exits with when a step ends with result: 0 for Success; connect -1,
// import -2 (file unreadable) or -3, erase -4, program -5, verify 1 (CRC exchange failed), -1
// (read failed), -10 (program memory), -11 (EEPROM), -12 (configuration bytes); -13 when the
// device is not in devices.db (erase, program and verify refused), -14 when program wrote and
// verified but the marker did not answer after its reset.
int commandLineExitCode(Result result);

// --encode-firmware: the HEX file as a firmware file in the current folder. 0, or 1 with the
// reason on standard error.
int encodeFirmwareFile(const QString &hexFile);
