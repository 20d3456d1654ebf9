#pragma once

// What this benchmark needs of the system that Qt does not offer: a silent serial peer to wait
// on, and the process's CPU time. A pseudo-terminal is the peer, so the program is built where
// ptys are (benchplatform_posix.cpp).

#include <QByteArray>
#include <QString>

// A pty master that nobody writes to unless told: the link opens its slave by path.
class SilentPty
{
public:
    SilentPty() = default;
    ~SilentPty();
    SilentPty(const SilentPty &) = delete;
    SilentPty &operator=(const SilentPty &) = delete;

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }
    // Sends bytes from the master, which the link then receives; true when all went out.
    bool write(const QByteArray &bytes);

private:
    int m_master = -1;
    QString m_slavePath;
};

// User and system CPU time of this process so far, in seconds.
double processCpuSeconds();
