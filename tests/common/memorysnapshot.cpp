/*
 * Copies every program word, the EEPROM and the configuration bytes of the marker's memory.
 */
#include "memorysnapshot.h"

#include "simmarker.h"

MemorySnapshot::MemorySnapshot(const SimMarker &marker)
{
    const SimMemory &m = marker.memory();
    for (quint32 i = 0; i < m.programWordCount(); ++i)
        program.append(m.programWord(i));
    eeprom = m.eeprom();
    config = m.config();
}
