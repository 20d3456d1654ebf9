#include "firmwarecodec.h"

#include "linereader.h"
#include "wholefilesave.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QLoggingCategory>

#include <array>
#include <cstdint>

Q_LOGGING_CATEGORY(lcFirmware, "tessary.firmware")

namespace {

// Applied one after the other, so only their combined XOR (0xA7) matters to a pair. The format
// asks two things of it: every pair stays a byte, so the XOR has no bits above the low eight;
// and no record type a firmware file holds (00 data, 02 and 04 extended address; 03 and 05
// too) scrambles to 01, which would end the file where it stands.
constexpr std::array<std::int32_t, 10> ScrambleTable{
    -147531839, 375314994,   51147202,   1258326099, -1743226477,
    -844385151, 2071004980,  1996119480, 121896630,  -165831187,
};

constexpr std::int32_t combinedScramble()
{
    std::int32_t v = 0;
    for (std::int32_t t : ScrambleTable)
        v ^= t;
    return v;
}
static_assert(combinedScramble() >= 0 && combinedScramble() <= 0xFF,
              "a scrambled pair must stay a byte");
static_assert((0x00 ^ combinedScramble()) != 1 && (0x02 ^ combinedScramble()) != 1
                  && (0x03 ^ combinedScramble()) != 1 && (0x04 ^ combinedScramble()) != 1
                  && (0x05 ^ combinedScramble()) != 1,
              "no record type may scramble to the end-of-file type");

const QByteArray EndOfFileLine = QByteArrayLiteral(":00000001FF");
constexpr int EndOfFileType = 1;
constexpr int HighestRecordType = 5;
// The longest record is 521 characters; a line far longer is no record.
constexpr qsizetype MaxRecordLine = 1024;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte two characters stand for, or -1.
int pairValue(char high, char low)
{
    const int h = hexDigit(high);
    const int l = hexDigit(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

int scrambled(int v)
{
    for (std::int32_t t : ScrambleTable)
        v ^= t;
    return v;
}

int unscrambled(int v)
{
    for (auto t = ScrambleTable.rbegin(); t != ScrambleTable.rend(); ++t)
        v ^= *t;
    return v;
}

QString pairText(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

int pairOf(QStringView pair)
{
    if (pair.size() != 2 || pair.at(0).unicode() > 0x7F || pair.at(1).unicode() > 0x7F)
        return 0;
    const int v = pairValue(char(pair.at(0).unicode()), char(pair.at(1).unicode()));
    return v < 0 ? 0 : v;
}

// Reads at most one byte past the limit, so that an oversized stream of unknown length is
// seen without being read to its end.
bool readBounded(QIODevice &in, QByteArray &content, QString *problem)
{
    if (!in.isReadable()) {
        *problem = QStringLiteral("cannot be read: ") + in.errorString();
        return false;
    }
    if (!in.isSequential() && in.size() - in.pos() > FirmwareCodec::MaxFileSize) {
        *problem = QStringLiteral("is larger than %1 bytes").arg(FirmwareCodec::MaxFileSize);
        return false;
    }
    while (content.size() <= FirmwareCodec::MaxFileSize) {
        const QByteArray chunk = in.read(FirmwareCodec::MaxFileSize + 1 - content.size());
        if (chunk.isEmpty())
            break;
        content += chunk;
    }
    if (content.size() > FirmwareCodec::MaxFileSize) {
        *problem = QStringLiteral("is larger than %1 bytes").arg(FirmwareCodec::MaxFileSize);
        return false;
    }
    return true;
}

enum class Direction { Decode, Encode };

// The number of the first line after the end line (numbered endLine) that holds anything;
// 0 when only empty lines follow.
int firstLineAfterEnd(LineReader &lines, int endLine)
{
    QByteArrayView line;
    for (int number = endLine + 1;; ++number) {
        const LineReader::Status status = lines.next(&line);
        if (status == LineReader::End || status == LineReader::ReadError)
            return 0;
        if (!line.trimmed().isEmpty())
            return number;
    }
}

// One record line converted pair by pair, after the checks on the plain record. Empty with
// *problem set when the line is not a whole record.
QByteArray convertRecord(QByteArrayView line, Direction direction, QString *problem)
{
    if (!line.startsWith(':')) {
        *problem = QStringLiteral("does not start with ':'");
        return {};
    }
    const qsizetype pairs = (line.size() - 1) / 2;
    if ((line.size() - 1) % 2 != 0 || pairs < 5) {
        *problem = QStringLiteral("is not a whole record");
        return {};
    }
    QByteArray plain(pairs, Qt::Uninitialized);
    QByteArray out(":");
    out.reserve(line.size() + 1);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int v = pairValue(line.at(1 + 2 * i), line.at(2 + 2 * i));
        if (v < 0) {
            *problem = QStringLiteral("holds characters that are not hexadecimal");
            return {};
        }
        const int p = direction == Direction::Decode ? unscrambled(v) : v;
        plain[i] = char(p);
        out += pairText(direction == Direction::Decode ? p : scrambled(v)).toLatin1();
    }
    const int count = quint8(plain.at(0));
    if (count + 5 != pairs) {
        *problem = QStringLiteral("has a byte count that does not match its length");
        return {};
    }
    if (quint8(plain.at(3)) > HighestRecordType) {
        *problem = QStringLiteral("has an unknown record type");
        return {};
    }
    // Only the plain end line ends a firmware file. An end record among the scrambled ones
    // would end the HEX text there for its reader, and the records after it would be lost
    // without a word.
    if (quint8(plain.at(3)) == EndOfFileType) {
        *problem = QStringLiteral("is an end record before the end line");
        return {};
    }
    quint8 sum = 0;
    for (char b : std::as_const(plain))
        sum += quint8(b);
    if (sum != 0) {
        *problem = QStringLiteral("fails its checksum");
        return {};
    }
    return out;
}

// The conversion loop both directions share: each line's type pair (as it stands in the
// input) decides whether it ends the file; every line before that is converted.
bool convertText(const QByteArray &content, QByteArray &out, Direction direction, QString *problem)
{
    QString why;
    out.clear();
    if (content.size() > FirmwareCodec::MaxFileSize) {
        if (problem)
            *problem =
                QStringLiteral("The file is larger than %1 bytes.").arg(FirmwareCodec::MaxFileSize);
        return false;
    }
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    LineReader lines(buffer, MaxRecordLine);
    for (int number = 1;; ++number) {
        QByteArrayView line;
        const LineReader::Status status = lines.next(&line);
        const int type = line.size() >= 9 ? pairValue(line.at(7), line.at(8)) : -1;
        if (type < 0) {
            why = line.isEmpty() ? QStringLiteral("is empty or missing: the file has no end line")
                                 : QStringLiteral("has no record type");
        } else if (type == EndOfFileType) {
            // Only the plain end line ends a firmware file, and only as its last line: a
            // record whose type pair was damaged into 01 would otherwise end the file where
            // it stands, and everything after it would be lost without a word.
            if (line.compare(EndOfFileLine, Qt::CaseInsensitive) != 0) {
                why = QStringLiteral("reads as an end record but is not the end line %1")
                          .arg(QLatin1String(EndOfFileLine));
            } else if (const int after = firstLineAfterEnd(lines, number); after > 0) {
                number = after;
                why = QStringLiteral("follows the end line");
            } else {
                out += EndOfFileLine + '\n';
                return true;
            }
        } else if (status == LineReader::LongLine) {
            why = QStringLiteral("is longer than any record");
        } else {
            const QByteArray converted = convertRecord(line, direction, &why);
            if (!converted.isEmpty()) {
                out += converted + '\n';
                continue;
            }
        }
        out.clear();
        if (problem)
            *problem = QStringLiteral("Line %1 ").arg(number) + why + u'.';
        return false;
    }
}

bool convert(QIODevice &in, QByteArray &out, Direction direction, QString *problem)
{
    QString why;
    QByteArray content;
    if (!readBounded(in, content, &why)) {
        out.clear();
        if (problem)
            *problem = QStringLiteral("The file ") + why + u'.';
        return false;
    }
    return convertText(content, out, direction, problem);
}

int convertFile(const QString &inName, const QString &outName, Direction direction)
{
    const char *what = direction == Direction::Decode ? "decode" : "encode";
    QFile in(inName);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcFirmware, "Cannot %s %s: %s", what, qPrintable(inName),
                  qPrintable(in.errorString()));
        return -1;
    }
    QByteArray text;
    QString problem;
    const bool converted = direction == Direction::Decode
                               ? FirmwareCodec::decode(in, text, &problem)
                               : FirmwareCodec::encode(in, text, &problem);
    if (!converted) {
        qCWarning(lcFirmware, "Cannot %s %s: %s", what, qPrintable(inName), qPrintable(problem));
        return -1;
    }
    if (!saveWholeTextFile(outName, text, &problem)) {
        qCWarning(lcFirmware, "Cannot write %s: %s", qPrintable(outName), qPrintable(problem));
        return -1;
    }
    return 0;
}

} // namespace

QString FirmwareCodec::scramblePair(QStringView pair)
{
    return pairText(scrambled(pairOf(pair)));
}

QString FirmwareCodec::unscramblePair(QStringView pair)
{
    return pairText(unscrambled(pairOf(pair)));
}

bool FirmwareCodec::decode(QIODevice &firmware, QByteArray &hexText, QString *problem)
{
    return convert(firmware, hexText, Direction::Decode, problem);
}

bool FirmwareCodec::encode(QIODevice &hex, QByteArray &firmwareText, QString *problem)
{
    return convert(hex, firmwareText, Direction::Encode, problem);
}

bool FirmwareCodec::decodeText(const QByteArray &firmware, QByteArray &hexText, QString *problem)
{
    return convertText(firmware, hexText, Direction::Decode, problem);
}

bool FirmwareCodec::encodeText(const QByteArray &hex, QByteArray &firmwareText, QString *problem)
{
    return convertText(hex, firmwareText, Direction::Encode, problem);
}

int FirmwareCodec::decodeFile(const QString &firmwareFile, const QString &outputFile) const
{
    return convertFile(firmwareFile, outputFile, Direction::Decode);
}

int FirmwareCodec::encodeFile(const QString &hexFile) const
{
    return encodeFile(hexFile, QString::fromLatin1(EncodedFileName));
}

int FirmwareCodec::encodeFile(const QString &hexFile, const QString &outputFile) const
{
    return convertFile(hexFile, outputFile, Direction::Encode);
}
