#include "serialportdrain.h"

#include <QSerialPort>

#include <windows.h>

bool drainSystemOutput(QSerialPort &port)
{
    // For a communications handle this returns once the driver has sent the data.
    return ::FlushFileBuffers(port.handle()) != 0;
}
