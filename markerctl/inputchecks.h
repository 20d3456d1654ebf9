#pragma once

#include "commandresult.h"
#include "ctlcommandline.h"

#include <optional>

// The files a command reads and writes, checked before any marker is touched: a file that
// cannot be read or is no file of its kind, or an output that cannot be written, ends the
// command with one line that names the file and what is wrong with it.
std::optional<CommandResult> checkInputs(const CtlRequest &request);

// The folder the backups of the marker's EEPROM go to.
QString backupFolder(const CtlRequest &request);
