/*
 * Width of the visible console window on standard error; both edges count, hence the +1.
 */
#include "terminalwidth.h"

#include <windows.h>

int standardErrorColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}
