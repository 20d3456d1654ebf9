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
    quint8 checksum = 0;         // as written in the record
    quint8 expectedChecksum = 0; // as computed from the other bytes
    // All bytes of the record as written: count, address (high, low), type, data, checksum.
    quint8 bytes[5 + 255];

    const quint8 *data() const { return bytes + 4; }

    // line: the characters after the leading ':' up to (not including) the line end.
    Status parse(const char *line, qsizetype length);

    // For a line at the start of text that holds a valid record and ends right after the
    // checksum, in "\n" or "\r\n", where its byte count says: parses it and gives the line's
    // length without the "\n". 0 for every other line and when text ends too soon to tell;
    // the caller then finds the line's end itself and parse() tells what is wrong with it.
    qsizetype parsePlainLine(const char *text, qsizetype available);

private:
    Status decode(const char *line, int n);
};
