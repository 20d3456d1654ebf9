/*
 * Waits with tcdrain until the port's queued output has been sent, retrying whenever a signal
 * interrupts the wait.
 */
#include "serialportdrain.h"

#include <QSerialPort>

#include <cerrno>
#include <termios.h>

bool drainSystemOutput(QSerialPort &port)
{
    int result = 0;
    do {
        result = ::tcdrain(port.handle());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
