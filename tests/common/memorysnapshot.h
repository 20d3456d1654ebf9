#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class SimMarker;

// What the simulated marker holds, to tell whether anything changed.
struct MemorySnapshot
{
    QList<quint32> program;
    QByteArray eeprom;
    QByteArray config;

    explicit MemorySnapshot(const SimMarker &marker);
    bool operator==(const MemorySnapshot &) const = default;
};
