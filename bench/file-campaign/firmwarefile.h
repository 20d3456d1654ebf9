#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// A firmware file as the campaign builds it: lines of Intel HEX records (kept as their bytes,
// so that a mutation can change a field and make the checksum right again) or of text taken as
// it stands, rendered as a HEX file or as a scrambled firmware file (.tff).
namespace FileCampaign {

enum class FirmwareFormat { Hex, Tff };

struct FileLine
{
    // count, address (high, low), type, data, checksum; empty for a line of plain text
    QByteArray record;
    QByteArray text; // the line without its line end, when it is no record

    bool isRecord() const { return !record.isEmpty(); }
    int count() const { return quint8(record.at(0)); }
    quint16 address() const { return quint16((quint8(record.at(1)) << 8) | quint8(record.at(2))); }
    int type() const { return quint8(record.at(3)); }
    QByteArray data() const { return record.mid(4, record.size() - 5); }
};

// A record with its checksum right.
QByteArray makeRecord(int type, quint16 address, const QByteArray &data);
// Makes the last byte the checksum of the others.
void fixChecksum(QByteArray &record);

struct FirmwareFile
{
    QList<FileLine> lines;
    bool crlf = false;
    bool lowerCase = false;    // hex digits in lower case (HEX only)
    bool finalLineEnd = true;  // a line end after the last line
    // Cut: only lines [0, cutLine) and the first cutChars characters of line cutLine remain.
    int cutLine = -1;
    int cutChars = 0;
};

// The sample firmware's records, the end record plain (as a firmware file ends) for Tff.
bool sampleFirmware(const QString &hexPath, FirmwareFormat format, FirmwareFile *file,
                    QString *problem);

QByteArray render(const FirmwareFile &file, FirmwareFormat format);

// Firmware files scramble every pair of hex digits after the ':' through one table; these
// give the pair a byte becomes and back, taken from the tool's encoder (the file format is
// the one thing the campaign shares with the tool).
quint8 scrambled(quint8 plain);
quint8 unscrambled(quint8 scrambledByte);

// One to three seeded mutations, each named in the list returned; none now and then, so that
// the untouched file shows the campaign's own expectations hold.
QStringList mutateFirmware(FirmwareFile &file, FirmwareFormat format, QRandomGenerator &random);

} // namespace FileCampaign
