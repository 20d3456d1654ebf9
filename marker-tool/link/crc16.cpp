/*
 * Builds at compile time the 256-entry table that Crc16::update() indexes with the register's top
 * byte XORed with the next input byte.
 */
#include "crc16.h"

#include <array>

namespace {

constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> t{};
    for (int i = 0; i < 256; ++i) {
        quint16 r = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x8000) ? quint16((r << 1) ^ 0x1021) : quint16(r << 1);
        t[i] = r;
    }
    return t;
}

constexpr auto crcTable = makeTable();
static_assert(crcTable[1] == 0x1021 && crcTable[2] == 0x2042);

} // namespace

const quint16 *Crc16::table()
{
    return crcTable.data();
}
