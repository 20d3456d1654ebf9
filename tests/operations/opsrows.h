#pragma once

#include "simrig.h"

// The simulated rows, with the Family32 bootloader inside program memory: a region outside
// it cannot be kept out of an erase, so the writer refuses to erase or write such a device.
inline QList<SimRow> opsRows()
{
    QList<SimRow> rows = simRows();
    for (SimRow &row : rows) {
        if (row.family == DeviceFamily::Family32)
            row.bootloader = {0x1D000000, 0x1D003000};
    }
    return rows;
}
