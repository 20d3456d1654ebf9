#pragma once

#include <QString>

#include <functional>

class SimMarker;

// Serves a simulated marker on a pseudo-terminal, where a serial port adapter can open it by
// the slave's path. Over a pty there are no modem lines, so the target sits in its bootloader;
// each time the last user closes the slave the bootloader is reset to autobaud, as a marker is
// when the cable lets go of it.
class PtyServer
{
public:
    struct Options
    {
        int baud = 0;            // line rate both ways (10 bits per byte); 0 = as fast as the pty
        // Above 0: the line follows the rate the host sets on the slave, as a real one would,
        // under the marker's rate rules with this limit (SimMarker::lineRates()); baud unused.
        qint32 maxBaud = 0;
        bool watchStdin = true;  // end when standard input (a pipe, socket or terminal) closes
        std::function<void()> connectionClosed; // after each close of the slave
    };

    PtyServer();
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }

    // Runs until SIGTERM, SIGINT or SIGHUP, or (with watchStdin) until standard input closes;
    // standard input that is a file or /dev/null is not watched.
    void serve(SimMarker &marker, const Options &options);

private:
    int m_master = -1;
    QString m_slavePath;
};
