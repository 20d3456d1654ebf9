#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// Intel HEX text, written the way tool chains write it: data records of at most 16 bytes (or
// a size given) that never cross a 64 KiB boundary, an extended linear address record
// wherever the upper 16 bits of the address change, right checksums, one end record. What
// HexFileReader and standard HEX tools read.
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

// One record line, ended by "\n".
QByteArray record(int type, quint16 address, QByteArrayView data);
QByteArray data(quint16 address, QByteArrayView bytes);
QByteArray linearBase(quint16 upper);
QByteArray segmentBase(quint16 segment);

inline const QByteArray EndOfFile = QByteArrayLiteral(":00000001FF\n");

// Appends the records of runs of bytes to a text.
class RecordWriter
{
public:
    // Where a run is cut into records: every recordSize bytes from its start, or at the
    // multiples of recordSize, in rows as a memory dump lists them.
    enum class Cut { FromRunStart, AtRows };
    // Whether the first run gets an address record when it lies below 64 KiB: a text that
    // may be placed after other records needs one; a whole file does not, as a reader
    // starts from address 0.
    enum class FirstBase { Written, Implied };

    explicit RecordWriter(QByteArray &out, int recordSize = 16, Cut cut = Cut::FromRunStart,
                          FirstBase firstBase = FirstBase::Written);

    // The bytes at consecutive addresses from address.
    void run(quint32 address, QByteArrayView bytes);
    void end() { m_out += EndOfFile; }

private:
    QByteArray &m_out;
    qsizetype m_recordSize;
    Cut m_cut;
    qint64 m_upper;
};

// The records of the runs, without an end record. The text starts with a linear base
// record, so it means the same wherever it is placed in a file.
QByteArray records(const QList<Run> &runs, int recordSize = 16);
QByteArray file(const QList<Run> &runs, int recordSize = 16);

} // namespace HexWriter
