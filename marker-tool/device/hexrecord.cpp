#include "hexrecord.h"

#include "hexdigits.h"

namespace {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

// line holds exactly the record's 10 + 2 * n characters, n the byte count. Inlined into
// both parsers, so that the decoding's constants stay in registers on the hot path.
TESSARY_HEX_INLINE HexRecord::Status HexRecord::decode(const char *line, int n)
{
    // The whole record, count to checksum, is one run of hex digits; its bytes sum to 0.
    unsigned sum = 0;
    if (!HexDigits::decode(line, 5 + n, bytes, &sum))
        return NotHex;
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
    const int n = HexDigits::byteAt(line);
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
    const int n = HexDigits::byteAt(text + 1);
    if (n < 0)
        return 0;
    qsizetype length = 11 + 2 * qsizetype(n);
    if (length + 1 < available && text[length] == '\r')
        ++length;
    if (length >= available || text[length] != '\n')
        return 0;
    return decode(text + 1, n) == Valid ? length : 0;
}
