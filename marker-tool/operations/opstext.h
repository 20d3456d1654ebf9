#pragma once

#include <QString>

// Addresses in status texts: upper-case hexadecimal without prefix.
inline QString hexAddress(quint64 address)
{
    return QString::number(address, 16).toUpper();
}
