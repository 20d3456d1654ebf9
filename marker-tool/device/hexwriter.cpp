/*
 * Builds Intel HEX text. record() lays out the count, address (high byte first), type and data,
 * adds the checksum and hex-encodes the result in upper case. RecordWriter::run() cuts byte runs
 * into data records and writes a linear base record before any record whose upper 16 address bits
 * differ from the last ones written. records() and file() pass every run through one writer.
 */
#include "hexwriter.h"

#include <algorithm>

namespace HexWriter {

namespace {

enum RecordType : int {
    DataRecord = 0x00,
    SegmentBaseRecord = 0x02,
    LinearBaseRecord = 0x04,
};

// The two bytes of an address record's value, most significant first.
QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

} // namespace

QByteArray record(int type, quint16 address, QByteArrayView data)
{
    QByteArray bytes;
    bytes.reserve(5 + data.size());
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (const char b : std::as_const(bytes))
        sum += quint8(b);
    // The checksum makes all bytes of the record sum to 0 modulo 256: a sum of 0x03 gives 0xFD,
    // and a sum of 0 gives 0x00 because 0x100 wraps in quint8.
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + '\n';
}

QByteArray data(quint16 address, QByteArrayView bytes)
{
    return record(DataRecord, address, bytes);
}

QByteArray linearBase(quint16 upper)
{
    return record(LinearBaseRecord, 0, bigEndian16(upper));
}

QByteArray segmentBase(quint16 segment)
{
    return record(SegmentBaseRecord, 0, bigEndian16(segment));
}

RecordWriter::RecordWriter(QByteArray &out, int recordSize, Cut cut, FirstBase firstBase)
    : m_out(out)
    , m_recordSize(qBound(1, recordSize, 255))
    , m_cut(cut)
    , m_upper(firstBase == FirstBase::Written ? -1 : 0)
{
}

void RecordWriter::run(quint32 address, QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const quint32 a = address + quint32(at);
        if (qint64(a >> 16) != m_upper) {
            m_upper = a >> 16;
            m_out += linearBase(quint16(m_upper));
        }
        // Stops a record at the 64 KiB boundary: at a = 0x1FFF8 only 8 bytes fit before the next
        // base record.
        const qsizetype toBoundary = 0x10000 - (a & 0xFFFF);
        // With AtRows and recordSize 16, a run from 0x1003 gets a first record of 13 bytes, so
        // later records start at 0x1010, 0x1020 and so on.
        const qsizetype pastRowStart = m_cut == Cut::AtRows ? qsizetype(a % quint32(m_recordSize)) : 0;
        const qsizetype inRecord = m_recordSize - pastRowStart;
        const qsizetype count = std::min({inRecord, bytes.size() - at, toBoundary});
        m_out += data(quint16(a & 0xFFFF), bytes.sliced(at, count));
        at += count;
    }
}

QByteArray records(const QList<Run> &runs, int recordSize)
{
    QByteArray text;
    // The default FirstBase::Written makes the text open with a base record.
    RecordWriter writer(text, recordSize);
    for (const Run &run : runs)
        writer.run(run.address, run.bytes);
    return text;
}

QByteArray file(const QList<Run> &runs, int recordSize)
{
    return records(runs, recordSize) + EndOfFile;
}

} // namespace HexWriter
