#pragma once

#include "simdevice.h"

#include <QStringList>

// The simulated device of one row of devices.db (see SimDevice::fromProfile for what the
// simulated bootloader adds). Searches the catalog's default folders unless folders are given.
// False, with a reason, when the database or the row is missing.
bool simDeviceFromCatalog(quint32 deviceId, int family, SimDevice *device, QString *error,
                          const QStringList &searchFolders = {});

// Where programs that simulate a device in-process find devices.db: first bin/ beside the
// program's folder, where the build generates it for its tests, benchmarks and fuzzers, then
// the catalog's default folders.
QStringList simCatalogFolders();
