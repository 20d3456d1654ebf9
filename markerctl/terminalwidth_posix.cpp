/*
 * Reads standard error's window width by ioctl; 0 when the call fails.
 */
#include "terminalwidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

int standardErrorColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}
