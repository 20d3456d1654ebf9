#include "hexrecord.h"

#include <array>
#include <bit>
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

// Sixteen hex digits at once into eight bytes, one in each 16-bit lane of a vector (the
// compiler's vector extension, so each target gets its own SIMD instructions or plain code).
// Every character is tried as a digit and as a letter; a character that is neither fails.
using Chars = quint8 __attribute__((vector_size(16)));
using Lanes = quint16 __attribute__((vector_size(16)));
using Bytes = quint8 __attribute__((vector_size(8)));

// Clears lanes of *valid for characters that are no hex digits.
inline Lanes hexOctet(const char *p, Chars *valid)
{
    Chars c;
    std::memcpy(&c, p, 16);
    const Chars digit = c - '0';
    const Chars letter = (c | 0x20) - 'a'; // either case
    const Chars isDigit = Chars(digit < 10);
    const Chars isLetter = Chars(letter < 6);
    *valid &= isDigit | isLetter;
    const Chars nibbles = (digit & isDigit) | ((letter + 10) & isLetter);
    // Each lane holds two digits; the first, the high nibble, is the lane's first byte.
    const Lanes pairs = Lanes(nibbles);
    if constexpr (std::endian::native == std::endian::little)
        return ((pairs << 4) | (pairs >> 8)) & 0xFF;
    else
        return ((pairs >> 4) & 0xF0) | (pairs & 0x0F);
}

inline bool allSet(const Chars &valid)
{
    quint64 halves[2];
    std::memcpy(halves, &valid, 16);
    return (halves[0] & halves[1]) == ~quint64(0);
}

inline void storeOctet(const Lanes &bytes, quint8 *out)
{
    const Bytes packed = __builtin_convertvector(bytes, Bytes);
    std::memcpy(out, &packed, 8);
}

// The sum of all lanes modulo 256. No lane carries into the next while the halves and then
// the quarters are added, as long as each lane holds less than 2^14.
inline unsigned laneSum(const Lanes &lanes)
{
    quint64 halves[2];
    std::memcpy(halves, &lanes, 16);
    quint64 x = halves[0] + halves[1];
    x += x >> 32;
    x += x >> 16;
    return unsigned(x & 0xFF);
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

// line holds exactly the record's 10 + 2 * n characters, n the byte count. Inlined into
// both parsers, so that the vector constants stay in registers on the hot path.
[[gnu::always_inline]] inline HexRecord::Status HexRecord::decode(const char *line, int n)
{
    // The whole record, count to checksum, is one run of hex digits; its bytes sum to 0.
    const int total = 5 + n;
    unsigned sum = 0;
    if (total >= 8) {
        Lanes sums = {}; // at most 33 bytes of 255 per lane
        Chars valid = ~Chars{};
        const int whole = total & ~7;
        if (whole < total) {
            // The last eight bytes, overlapping the ones before, so that no character past
            // the record is read; only the bytes past the whole octets count in the sum.
            // Done first: the later stores then hold every aligned word whole, which keeps a
            // reader's loads from straddling two stores.
            const Lanes octet = hexOctet(line + 2 * (total - 8), &valid);
            storeOctet(octet, bytes + total - 8);
            constexpr Lanes laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
            const quint16 repeated = quint16(8 - (total - whole));
            sums += octet & Lanes(laneIndex >= repeated);
        }
        for (int i = 0; i < whole; i += 8) {
            const Lanes octet = hexOctet(line + 2 * i, &valid);
            storeOctet(octet, bytes + i);
            sums += octet;
        }
        if (!allSet(valid))
            return NotHex;
        sum = laneSum(sums);
    } else {
        for (int i = 0; i < total; ++i) {
            const int v = hexByte(line + 2 * i);
            if (v < 0)
                return NotHex;
            bytes[i] = quint8(v);
            sum += unsigned(v);
        }
    }
    count = quint8(n);
    address = quint16((bytes[1] << 8) | bytes[2]);
    type = bytes[3];
    checksum = bytes[4 + n];
    expectedChecksum = quint8(checksum - sum); // 0x100 minus the sum of the others

    if ((type == ExtendedSegmentAddress || type == ExtendedLinearAddress) && n != 2)
        return BadAddressRecord;
    return checksum == expectedChecksum ? Valid : BadChecksum;
}

HexRecord::Status HexRecord::parse(const char *line, qsizetype length)
{
    while (length > 0 && isBlank(line[length - 1]))
        --length;
    // The byte count comes first; it decides how long the record is.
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
    return decode(line, n);
}

qsizetype HexRecord::parsePlainLine(const char *text, qsizetype available)
{
    if (available < 3 || text[0] != ':')
        return 0;
    const int n = hexByte(text + 1);
    if (n < 0)
        return 0;
    qsizetype length = 11 + 2 * qsizetype(n);
    if (length + 1 < available && text[length] == '\r')
        ++length;
    if (length >= available || text[length] != '\n')
        return 0;
    return decode(text + 1, n) == Valid ? length : 0;
}
