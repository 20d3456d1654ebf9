#include "filesync.h"

#include <cerrno>

#include <unistd.h>

bool syncFileToDisk(int handle, QString *error)
{
    int result;
    do {
        result = ::fsync(handle);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    // A file system with nothing to sync (some virtual ones) refuses the call itself: the data
    // is wherever it will ever be.
    if (errno == EINVAL || errno == ENOTSUP)
        return true;
    *error = qt_error_string(errno);
    return false;
}
