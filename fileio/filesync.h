#pragma once

#include <QString>

// Waits until the system has put what was written to the open file (its handle as
// QFileDevice::handle() gives it) onto the disk. False with the system's reason; the one call
// for which Qt has no portable form.
bool syncFileToDisk(int handle, QString *error);
