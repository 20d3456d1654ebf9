#pragma once

#include "linkclock.h"

#include <QByteArray>
#include <QString>

// The byte line that BootLink talks over. SerialPort implements it over a real serial port;
// the simulator's in-process port implements it for tests. Everything here is called from the
// thread that owns the BootLink (the GUI thread); implementations do their own locking.
class SerialLine
{
public:
    virtual ~SerialLine() = default;

    // Name and rate take effect at the next open().
    virtual void setPortName(const QString &name) = 0;
    virtual QString portName() const = 0;
    virtual void setBaudRate(qint32 baud) = 0;
    virtual qint32 baudRate() const = 0;

    // 8N1, no flow control, read/write, unbuffered.
    virtual bool open() = 0;
    // Why the last open() failed; a denied access and a port another program holds each have
    // a fix the person can apply.
    enum class OpenFailure { None, AccessDenied, InUse, Other };
    virtual OpenFailure lastOpenFailure() const { return OpenFailure::None; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Bytes waiting in the receive buffer.
    virtual qint64 bytesAvailable() = 0;
    // Returns as soon as n bytes wait, otherwise after readTimeoutMs() with what has arrived.
    virtual QByteArray read(qint64 n) = 0;
    // Looks at the next waiting byte without removing it; false when nothing waits.
    virtual bool peek(char *byte) = 0;
    // Hands the bytes to the system; returns the count taken (-1 on error).
    virtual qint64 write(const QByteArray &data) = 0;
    // Drops every received byte not yet read.
    virtual void discardInput() = 0;
    // Pushes out pending transmit data.
    virtual void flush() = 0;

    virtual void setBreak(bool on) = 0;
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;

    // Blocks up to ms milliseconds until at least one byte waits, without spinning a core.
    // Returns true when data waits. Callers that must keep a window alive wait in short slices.
    virtual bool waitForReadyRead(int ms) = 0;

    // The time-out of read(); 500 ms unless a test shortens it.
    virtual void setReadTimeoutMs(int ms) = 0;
    virtual int readTimeoutMs() const = 0;

    // The clock this line's waits run on; the link measures its time-outs with it.
    virtual LinkClock &clock() const { return LinkClock::steady(); }
};
