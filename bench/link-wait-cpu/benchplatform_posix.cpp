/*
 * Provides the benchmark's platform calls using POSIX: open() makes a pty master and records its
 * slave path for the link to open, write() sends bytes from the master side, and
 * processCpuSeconds() adds up getrusage's user and system times.
 */
#include "benchplatform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

SilentPty::~SilentPty()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool SilentPty::open(QString *error)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *error = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
    return true;
}

bool SilentPty::write(const QByteArray &bytes)
{
    // True only when the whole buffer went out in one call; a partial write or -1 counts as
    // failure.
    return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secs = [](const timeval &tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}
