#include "slavebaud.h"

#if defined(__linux__)
// termios2 carries any rate as a number, also those without a B constant (250000), which a
// serial adapter sets with BOTHER. Its header cannot meet <termios.h> in one file.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

qint32 slaveBaudRate(int masterFd)
{
    // On Linux the master's terminal requests act on the slave's settings.
    struct termios2 modes {};
    if (ioctl(masterFd, TCGETS2, &modes) != 0)
        return 0;
    return qint32(modes.c_ospeed);
}
#else
#include <termios.h>

qint32 slaveBaudRate(int masterFd)
{
    // Elsewhere the settings the master reports; speed_t is the rate itself on macOS and the
    // BSDs.
    termios modes {};
    if (::tcgetattr(masterFd, &modes) != 0)
        return 0;
    return qint32(::cfgetospeed(&modes));
}
#endif
