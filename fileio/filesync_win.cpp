/*
 * Windows form: finds the system handle behind the C runtime descriptor and flushes it with
 * FlushFileBuffers, giving the system's reason on failure.
 */
#include "filesync.h"

#include <io.h>
#include <windows.h>

bool syncFileToDisk(int handle, QString *error)
{
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
    if (file == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("the file has no system handle");
        return false;
    }
    if (!::FlushFileBuffers(file)) {
        *error = qt_error_string(int(::GetLastError()));
        return false;
    }
    return true;
}
