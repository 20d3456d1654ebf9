#pragma once

#include "familytraits.h"

#include <QtGlobal>

// Where a device's memory sits in an Intel HEX file that lists it whole, as markerctl's read
// and the simulator's state file write it and the import reads it back: device address a at
// file address a x bytesPerAddress(), a program word as bytesPerWord() bytes from its least
// significant one (a 24-bit word gets a fourth byte 0).
namespace HexFileLayout {

// 2 for Family14 (word addresses) and Family24 (a four-byte file word per two addresses),
// 1 otherwise.
inline quint32 bytesPerAddress(int family)
{
    const FamilyTraits &t = familyTraits(family);
    return t.fileBytesPerWord ? t.fileBytesPerWord / t.addressesPerWord : t.bytesPerAddress;
}

inline quint32 bytesPerWord(int family)
{
    return familyTraits(family).addressesPerWord * bytesPerAddress(family);
}

inline quint32 fileAddress(int family, quint32 deviceAddress)
{
    return deviceAddress * bytesPerAddress(family);
}

} // namespace HexFileLayout
