#pragma once

class QSerialPort;

// Blocks until the system has sent every byte handed to it for this open port (not only until
// Qt has handed them over), so that a line change that follows, such as BREAK, cannot cut off
// the tail of the data. Returns false when the system reports an error.
bool drainSystemOutput(QSerialPort &port);
