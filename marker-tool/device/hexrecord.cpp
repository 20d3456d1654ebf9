#include "hexrecord.h"

#include <array>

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
    for (int i = 0; i < n; ++i, p += 2) {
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
