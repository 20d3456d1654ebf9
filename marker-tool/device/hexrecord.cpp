#include "hexrecord.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {

constexpr std::array<qint8, 256> makeHexTable()
{
    std::array<qint8, 256> table{};
    for (auto &entry : table)
        entry = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = qint8(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = qint8(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = qint8(c - 'A' + 10);
    return table;
}

constexpr std::array<qint8, 256> HexDigit = makeHexTable();

// Two hex digits into a byte; -1 when either is no hex digit.
inline int hexByte(const char *p)
{
    const int high = HexDigit[quint8(p[0])];
    const int low = HexDigit[quint8(p[1])];
    return (high | low) < 0 ? -1 : (high << 4) | low;
}

// Eight hex digits into four bytes at once (SWAR: every byte of a 64-bit word is one lane).
// Range checks add a constant per lane and look at the lane's top bit, which cannot carry
// into the next lane because every lane is below 0x80 by then.
inline bool hexQuad(const char *p, quint8 *out, unsigned *sum)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 tops = ones * 0x80;
    quint64 x;
    std::memcpy(&x, p, 8);
    x = qFromLittleEndian(x);
    if (x & tops)
        return false;
    const quint64 digit = ((x + ones * (0x80 - '0')) & ~(x + ones * (0x80 - '9' - 1))) & tops;
    const quint64 lower = x | ones * 0x20;
    const quint64 letter =
        ((lower + ones * (0x80 - 'a')) & ~(lower + ones * (0x80 - 'f' - 1))) & tops;
    if ((digit | letter) != tops)
        return false;
    const quint64 nibbles = (x & ones * 0x0F) + (letter >> 7) * 9;
    // Lane 2k holds the high nibble of byte k, lane 2k + 1 its low nibble.
    quint64 bytes = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFull;
    bytes = (bytes | (bytes >> 8)) & 0x0000FFFF0000FFFFull;
    bytes = (bytes | (bytes >> 16)) & 0x00000000FFFFFFFFull;
    const quint32 four = qToLittleEndian(quint32(bytes));
    std::memcpy(out, &four, 4);
    const quint64 pairs = (bytes & 0x00FF00FF) + ((bytes >> 8) & 0x00FF00FF);
    *sum += unsigned((pairs & 0xFFFF) + (pairs >> 16));
    return true;
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

HexRecord::Status HexRecord::parse(const char *line, qsizetype length)
{
    while (length > 0 && isBlank(line[length - 1]))
        --length;
    // Byte count, address and type come first; their digits decide how long the record is.
    if (length < 2)
        return Truncated;
    const int n = hexByte(line);
    if (n < 0)
        return NotHex;
    const qsizetype needed = 10 + 2 * qsizetype(n);
    if (length < needed)
        return Truncated;
    if (length > needed)
        return TrailingText;

    const int a1 = hexByte(line + 2);
    const int a0 = hexByte(line + 4);
    const int t = hexByte(line + 6);
    if ((a1 | a0 | t) < 0)
        return NotHex;
    count = quint8(n);
    address = quint16((a1 << 8) | a0);
    type = quint8(t);

    unsigned sum = unsigned(n + a1 + a0 + t);
    const char *p = line + 8;
    int i = 0;
    for (; i + 4 <= n; i += 4, p += 8) {
        if (!hexQuad(p, data + i, &sum))
            return NotHex;
    }
    for (; i < n; ++i, p += 2) {
        const int v = hexByte(p);
        if (v < 0)
            return NotHex;
        data[i] = quint8(v);
        sum += unsigned(v);
    }
    const int c = hexByte(p);
    if (c < 0)
        return NotHex;
    checksum = quint8(c);
    expectedChecksum = quint8(0x100 - (sum & 0xFF));

    if ((type == ExtendedSegmentAddress || type == ExtendedLinearAddress) && n != 2)
        return BadAddressRecord;
    return checksum == expectedChecksum ? Valid : BadChecksum;
}
