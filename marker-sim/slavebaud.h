#pragma once

#include <QtGlobal>

// The rate the program at the far end of a pseudo-terminal has set on its side (the slave),
// read through the master: what a real line would carry its bytes at. 0 when it cannot be read.
qint32 slaveBaudRate(int masterFd);
