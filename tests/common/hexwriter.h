#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <algorithm>

// Intel HEX text for test files, written the way tool chains write it: data records of at
// most recordSize bytes that never cross a 64 KiB boundary, an extended linear address record
// wherever the upper 16 bits of the address change, right checksums, one end record.
//
//     HexWriter::file({{0x0000, program}, {0xF00000, eeprom}})
//
// record() and the base records give single lines, for files that need odd records.
namespace HexWriter {

struct Run
{
    quint32 address = 0;
    QByteArray bytes;
};

inline QByteArray record(int type, quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + '\n';
}

// The two bytes of an address record's value, most significant first.
inline QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

inline QByteArray data(quint16 address, const QByteArray &bytes)
{
    return record(0x00, address, bytes);
}

inline QByteArray linearBase(quint16 upper)
{
    return record(0x04, 0, bigEndian16(upper));
}

inline QByteArray segmentBase(quint16 segment)
{
    return record(0x02, 0, bigEndian16(segment));
}

inline const QByteArray EndOfFile = ":00000001FF\n";

// The records of the runs, without an end record. The text starts with a linear base
// record, so it means the same wherever it is placed in a file.
inline QByteArray records(const QList<Run> &runs, int recordSize = 16)
{
    QByteArray text;
    qint64 upper = -1;
    for (const Run &run : runs) {
        for (qsizetype at = 0; at < run.bytes.size();) {
            const quint32 address = run.address + quint32(at);
            if (qint64(address >> 16) != upper) {
                upper = address >> 16;
                text += linearBase(quint16(upper));
            }
            const qsizetype toBoundary = 0x10000 - (address & 0xFFFF);
            const qsizetype count =
                std::min({qsizetype(recordSize), run.bytes.size() - at, toBoundary});
            text += data(quint16(address & 0xFFFF), run.bytes.mid(at, count));
            at += count;
        }
    }
    return text;
}

inline QByteArray file(const QList<Run> &runs, int recordSize = 16)
{
    return records(runs, recordSize) + EndOfFile;
}

} // namespace HexWriter
