#pragma once

#include <QtGlobal>

// One Intel HEX record line, checked in full: ':', byte count, address, type, data, checksum,
// all in hex digits (either case), nothing after the checksum but white space.
struct HexRecord
{
    enum Type : quint8 {
        Data = 0x00,
        EndOfFile = 0x01,
        ExtendedSegmentAddress = 0x02,
        ExtendedLinearAddress = 0x04,
    };
    enum Status {
        Valid,
        Truncated,       // fewer characters than the byte count needs
        TrailingText,    // characters after the checksum
        NotHex,          // a character that is no hex digit
        BadAddressRecord, // an extended address record that does not hold exactly 2 bytes
        BadChecksum,
    };

    quint8 count = 0;
    quint16 address = 0;
    quint8 type = 0;
    quint8 data[255];
    quint8 checksum = 0;         // as written in the record
    quint8 expectedChecksum = 0; // as computed from the other bytes

    // line: the characters after the leading ':' up to (not including) the line end.
    Status parse(const char *line, qsizetype length);
};
