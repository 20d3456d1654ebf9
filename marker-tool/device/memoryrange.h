#pragma once

#include <QList>
#include <QtGlobal>

// A half-open address range [start, end) in the device's address units
// (words for Family14, bytes otherwise).
struct MemoryRange
{
    quint32 start = 0;
    quint32 end = 0;

    quint32 size() const { return end > start ? end - start : 0; }
    bool isEmpty() const { return end <= start; }
    bool contains(quint32 address) const { return address >= start && address < end; }
    friend bool operator==(const MemoryRange &, const MemoryRange &) = default;
};

using MemoryRangeList = QList<MemoryRange>;
