#pragma once

// Family codes as the bootloader reports them in its info and as the device database stores
// them. They fix the address unit and the width of a program word on the wire. Any other code
// behaves as Family16.
namespace FamilyCodes {
enum Code : int {
    Family14 = 2,
    Family16 = 4,
    Family24 = 5,
    Family32 = 8,
};

// Bytes of one program word on the wire, least significant first.
constexpr int bytesPerWireWord(int family)
{
    switch (family) {
    case Family24: return 3;
    case Family32: return 4;
    default: return 2;
    }
}

// Device addresses covered by one program word.
constexpr int addressesPerWord(int family)
{
    switch (family) {
    case Family14: return 1;
    case Family32: return 4;
    default: return 2;
    }
}
// An erased program word, which is also the mask of the bits a word can hold.
constexpr unsigned int blankWord(int family)
{
    switch (family) {
    case Family14: return 0x3FFF;
    case Family24: return 0xFFFFFF;
    case Family32: return 0xFFFFFFFF;
    default: return 0xFFFF;
    }
}
} // namespace FamilyCodes
