#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <array>
#include <bit>
#include <cstring>

// Hex digits of a record into bytes and the sum of those bytes, for HexRecord. The forms give
// the same results: a plain one for every compiler, and one on the compiler's vector
// extension (each target gets its own SIMD instructions) that takes sixteen digits at once.
// Defining TESSARY_HEX_SCALAR builds the plain form only, as a compiler without the
// extension would.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TESSARY_HEX_SCALAR)
#define TESSARY_HEX_VECTOR 1
#endif
#if defined(__GNUC__) || defined(__clang__)
#define TESSARY_HEX_INLINE [[gnu::always_inline]] inline
#else
#define TESSARY_HEX_INLINE inline
#endif

namespace HexDigits {

constexpr std::array<qint8, 256> makeDigitTable()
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

inline constexpr std::array<qint8, 256> DigitValue = makeDigitTable();

// Two hex digits into a byte; -1 when either is no hex digit.
inline int byteAt(const char *p)
{
    const int high = DigitValue[quint8(p[0])];
    const int low = DigitValue[quint8(p[1])];
    return (high | low) < 0 ? -1 : (high << 4) | low;
}

// The total bytes written as 2 * total digits at line, into out, and their sum into *sum;
// false when a character is no hex digit (out and *sum then hold partial results). One
// character at a time: the reference the faster forms are checked against.
inline bool decodeBytewise(const char *line, int total, quint8 *out, unsigned *sum)
{
    unsigned s = 0;
    int invalid = 0;
    for (int i = 0; i < total; ++i) {
        const int v = byteAt(line + 2 * i);
        invalid |= v;
        out[i] = quint8(v);
        s += unsigned(v & 0xFF);
    }
    *sum = s;
    return invalid >= 0;
}

namespace Plain {

constexpr quint64 Ones = 0x0101010101010101u;
constexpr quint64 High = 0x8080808080808080u;

// Eight hex digits into four bytes, one in the low byte of each 16-bit lane. Clears top bits
// of *valid for characters that are no hex digits.
inline quint64 quad(const char *p, quint64 *valid)
{
    const quint64 c = qFromLittleEndian<quint64>(p);
    // For characters below 0x80, c + (0x80 - k) sets a byte's top bit exactly when the
    // character is k or more, without a carry into the next byte.
    const quint64 lower = c | (0x20 * Ones); // letters of either case, digits unchanged
    const quint64 isDigit = (c + 0x50 * Ones) & ~(c + 0x46 * Ones);          // '0'..'9'
    const quint64 isLetter = (lower + 0x1F * Ones) & ~(lower + 0x19 * Ones); // 'a'..'f'
    *valid &= (isDigit | isLetter) & ~c;
    const quint64 nibbles = (c & (0x0F * Ones)) + ((isLetter & High) >> 7) * 9;
    // Each 16-bit lane holds two digits, the high nibble first.
    return ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFu;
}

inline void store(quint64 lanes, quint8 *out)
{
    const quint64 packed = (lanes | (lanes >> 8)) & 0x0000FFFF0000FFFFu;
    qToLittleEndian<quint32>(quint32(packed | (packed >> 16)), out);
}

} // namespace Plain

// As decodeBytewise, eight digits at a time in a plain 64-bit integer, for any compiler;
// the sum is right modulo 256 (total at most 260).
inline bool decodeScalar(const char *line, int total, quint8 *out, unsigned *sum)
{
    using namespace Plain;
    quint64 sums = 0; // one byte's running sum per 16-bit lane, at most 65 x 255
    quint64 valid = High;
    const int whole = total & ~3;
    for (int i = 0; i < whole; i += 4) {
        const quint64 lanes = quad(line + 2 * i, &valid);
        store(lanes, out + i);
        sums += lanes;
    }
    unsigned rest = 0;
    const bool restValid = decodeBytewise(line + 2 * whole, total - whole, out + whole, &rest);
    *sum = unsigned((sums & 0xFFFF) + ((sums >> 16) & 0xFFFF) + ((sums >> 32) & 0xFFFF)
                    + (sums >> 48))
        + rest;
    return valid == High && restValid;
}

#ifdef TESSARY_HEX_VECTOR
namespace Vector {

// Sixteen hex digits into eight bytes, one in each 16-bit lane of a vector. Every character
// is tried as a digit and as a letter; a character that is neither fails.
using Chars = quint8 __attribute__((vector_size(16)));
using Lanes = quint16 __attribute__((vector_size(16)));
using Bytes = quint8 __attribute__((vector_size(8)));

// Clears lanes of *valid for characters that are no hex digits.
inline Lanes octet(const char *p, Chars *valid)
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

inline void store(const Lanes &bytes, quint8 *out)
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

} // namespace Vector

// As decodeBytewise, for total of at least 8 and at most 260 bytes; the sum modulo 256 only.
TESSARY_HEX_INLINE bool decodeVector(const char *line, int total, quint8 *out, unsigned *sum)
{
    using namespace Vector;
    Lanes sums = {}; // at most 33 bytes of 255 per lane
    Chars valid = ~Chars{};
    const int whole = total & ~7;
    if (whole < total) {
        // The last eight bytes, overlapping the ones before, so that no character past the
        // record is read; only the bytes past the whole octets count in the sum. Done first:
        // the later stores then hold every aligned word whole, which keeps a reader's loads
        // from straddling two stores.
        const Lanes last = octet(line + 2 * (total - 8), &valid);
        store(last, out + total - 8);
        constexpr Lanes laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
        const quint16 repeated = quint16(8 - (total - whole));
        sums += last & Lanes(laneIndex >= repeated);
    }
    for (int i = 0; i < whole; i += 8) {
        const Lanes bytes = octet(line + 2 * i, &valid);
        store(bytes, out + i);
        sums += bytes;
    }
    *sum = laneSum(sums);
    return allSet(valid);
}
#endif

// The form this build uses; the sum is right modulo 256.
TESSARY_HEX_INLINE bool decode(const char *line, int total, quint8 *out, unsigned *sum)
{
#ifdef TESSARY_HEX_VECTOR
    if (total >= 8)
        return decodeVector(line, total, out, sum);
#endif
    return decodeScalar(line, total, out, sum);
}

} // namespace HexDigits
