#pragma once

#include <QString>

// One serial port as the system lists it.
struct PortEntry
{
    QString portName;    // what opens it ("COM3", "ttyUSB0")
    QString description; // what a person reads and the automatic port selection matches, e.g.
                         // "USB Serial Port (ttyUSB0)"
};
