#pragma once

#include "simmarker.h"

#include <QByteArray>
#include <QList>

// What the simulated marker holds, to tell whether anything changed.
struct MemorySnapshot
{
    QList<quint32> program;
    QByteArray eeprom;
    QByteArray config;

    explicit MemorySnapshot(const SimMarker &marker)
    {
        const SimMemory &m = marker.memory();
        for (quint32 i = 0; i < m.programWordCount(); ++i)
            program.append(m.programWord(i));
        eeprom = m.eeprom();
        config = m.config();
    }
    bool operator==(const MemorySnapshot &) const = default;
};
