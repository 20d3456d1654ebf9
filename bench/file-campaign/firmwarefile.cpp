/*
 * Models a firmware file as a list of lines, each either a decoded record or raw text, plus flags
 * for how it is written out. sampleFirmware reads the plain HEX sample into that model, and
 * mutateFirmware applies seeded damage through a weighted table of mutations. render writes the
 * result as HEX, or with every record byte scrambled through FirmwareCodec's pair scrambling.
 * Mutations that insert data track the extended address in force at each line, so they can switch
 * into another base and back. A cut is always applied last.
 */
#include "firmwarefile.h"

#include "boardfacts.h"
#include "firmwarecodec.h"

#include <QFile>

#include <array>
#include <functional>

namespace FileCampaign {

namespace {

// In a TFF model the end record is kept as this text, so render writes it unscrambled.
const QByteArray PlainEndLine = QByteArrayLiteral(":00000001FF");

struct ScrambleTables
{
    std::array<quint8, 256> forward{};
    std::array<quint8, 256> back{};

    // Passes every byte value, as two upper-case hex digits, through scramblePair once and keeps
    // the result in both directions, so later scrambling is a table lookup.
    ScrambleTables()
    {
        for (int v = 0; v < 256; ++v) {
            const QString pair = QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
            const quint8 s = quint8(FirmwareCodec::scramblePair(pair).toUInt(nullptr, 16));
            forward[size_t(v)] = s;
            back[s] = quint8(v);
        }
    }
};

const ScrambleTables &tables()
{
    static const ScrambleTables t;
    return t;
}

QByteArray hexOf(const QByteArray &bytes, bool lowerCase)
{
    // toHex gives lower-case digits, so upper case needs the extra conversion.
    const QByteArray h = bytes.toHex();
    return lowerCase ? h : h.toUpper();
}

QByteArray lineText(const FileLine &line, FirmwareFormat format, bool lowerCase)
{
    // Text lines are written exactly as stored, ':' or not.
    if (!line.isRecord())
        return line.text;
    if (format == FirmwareFormat::Hex)
        return ':' + hexOf(line.record, lowerCase);
    QByteArray s(line.record.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < line.record.size(); ++i)
        s[i] = char(scrambled(quint8(line.record.at(i))));
    // TFF records are always written in upper case; only HEX follows lowerCase.
    return ':' + hexOf(s, false);
}

bool isEndLine(const FileLine &line)
{
    // A record of type 01, or the plain text end line, counts, so the end line is found in both
    // models.
    return line.isRecord() ? line.type() == 0x01 : line.text == PlainEndLine;
}

// Where the body ends: the index of the end line when the file still ends with one.
int bodyEnd(const FirmwareFile &f)
{
    const int n = int(f.lines.size());
    // For example, 120 lines ending in an end line give 119; without one, 120.
    return n > 0 && isEndLine(f.lines.last()) ? n - 1 : n;
}

// The extended address each line is read under.
QList<quint32> basesOf(const FirmwareFile &f)
{
    QList<quint32> bases;
    bases.reserve(f.lines.size() + 1);
    quint32 base = 0;
    for (const FileLine &l : f.lines) {
        bases.append(base);
        // Only a record with two data bytes, seven bytes in all, changes the base. Other records
        // of type 02 or 04 are read past.
        if (!l.isRecord() || l.count() != 2 || l.record.size() != 7)
            continue;
        // Type 04 sets the upper 16 bits, so 0x00F0 gives 0xF00000. Type 02 is a segment, so
        // 0x1234 gives 0x12340.
        const quint32 value = (quint8(l.record.at(4)) << 8) | quint8(l.record.at(5));
        if (l.type() == 0x04)
            base = value << 16;
        else if (l.type() == 0x02)
            base = value * 16;
    }
    // One entry more than there are lines: the base after the last line, so an insertion at the
    // end has a base to read.
    bases.append(base);
    return bases;
}

QList<int> linesWhere(const FirmwareFile &f, const std::function<bool(const FileLine &)> &pick)
{
    QList<int> out;
    for (int i = 0; i < f.lines.size(); ++i) {
        if (pick(f.lines.at(i)))
            out.append(i);
    }
    return out;
}

QList<int> dataLines(const FirmwareFile &f)
{
    return linesWhere(f, [](const FileLine &l) { return l.isRecord() && l.type() == 0x00; });
}

int pick(const QList<int> &from, QRandomGenerator &random)
{
    // Uniform over the candidates; callers return early on an empty list, where there is nothing
    // to pick.
    return from.at(int(random.bounded(quint32(from.size()))));
}

QByteArray randomBytes(QRandomGenerator &random, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(random.bounded(256));
    return b;
}

FileLine recordLine(const QByteArray &record)
{
    return {record, {}};
}

// The extended address record that sets base: a segment where only one can say it.
QByteArray baseRecord(quint32 base)
{
    // A segment record is used only where a linear one can't state the base. For example, 0x12340
    // becomes type 02 with 0x1234, while 0x200000 becomes type 04 with 0x0020.
    const bool segment = base % 0x10000 != 0 && base % 16 == 0 && base < 0x100000;
    const quint16 value = quint16(segment ? base / 16 : base >> 16);
    QByteArray v;
    v.append(char(value >> 8));
    v.append(char(value & 0xFF));
    return makeRecord(segment ? 0x02 : 0x04, 0, v);
}

// Inserts records meant for base at line pos, switching the base there and back.
void insertUnderBase(FirmwareFile &f, int pos, quint32 base, const QList<QByteArray> &records)
{
    // The base in force at pos, before anything is inserted there.
    const quint32 current = basesOf(f).at(pos);
    QList<FileLine> lines;
    if (current != base)
        lines.append(recordLine(baseRecord(base)));
    for (const QByteArray &r : records)
        lines.append(recordLine(r));
    // Switching back to the old base keeps every following line read at the address it had before.
    if (current != base)
        lines.append(recordLine(baseRecord(current)));
    for (int i = 0; i < lines.size(); ++i)
        f.lines.insert(pos + i, lines.at(i));
}

// The lines [first, last] that share line i's base.
std::pair<int, int> segmentOf(const FirmwareFile &f, int i)
{
    const QList<quint32> bases = basesOf(f);
    int first = i;
    // first steps back only over data records under the same base. last steps forward over any
    // line under that base and stops before the end line.
    while (first > 0 && bases.at(first - 1) == bases.at(i) && f.lines.at(first - 1).isRecord()
           && f.lines.at(first - 1).type() == 0x00)
        --first;
    int last = i;
    while (last + 1 < bodyEnd(f) && bases.at(last + 1) == bases.at(i))
        ++last;
    return {first, last};
}

QString lineName(int index)
{
    return QStringLiteral("line %1").arg(index + 1);
}

QString hex(quint32 v, int width = 4)
{
    return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
}

// Each mutation returns what it did, or nothing when the file gives it no place to act.
using Mutation = std::function<QString(FirmwareFile &, FirmwareFormat, QRandomGenerator &)>;

QString dropRecords(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> data = dataLines(f);
    if (data.isEmpty())
        return {};
    const int at = pick(data, random);
    // Half the time one record, otherwise 2 to 8. The run stops at the first line that is not a
    // data record, so n can be fewer.
    const int wanted = random.bounded(2) ? 1 : 2 + int(random.bounded(7));
    int n = 0;
    while (n < wanted && at < f.lines.size() && f.lines.at(at).isRecord()
           && f.lines.at(at).type() == 0x00) {
        f.lines.removeAt(at);
        ++n;
    }
    return QStringLiteral("%1 record(s) dropped at %2").arg(n).arg(lineName(at));
}

QString duplicateRecord(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> data = dataLines(f);
    if (data.isEmpty())
        return {};
    const int at = pick(data, random);
    const auto [first, last] = segmentOf(f, at);
    // Either right after the original, or anywhere from first to one past last, so the copy stays
    // under the same base.
    const int to = random.bounded(2) ? at + 1
                                     : first + int(random.bounded(quint32(last - first + 2)));
    f.lines.insert(to, f.lines.at(at));
    return QStringLiteral("%1 repeated as %2").arg(lineName(at), lineName(to));
}

QString overlapDifferent(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> data = linesWhere(f, [](const FileLine &l) {
        return l.isRecord() && l.type() == 0x00 && l.count() > 0;
    });
    if (data.isEmpty())
        return {};
    const int at = pick(data, random);
    QByteArray r = f.lines.at(at).record;
    const int count = quint8(r.at(0));
    const int flips = 1 + int(random.bounded(3));
    for (int k = 0; k < flips; ++k)
        r[4 + int(random.bounded(quint32(count)))] ^= char(1 + random.bounded(255));
    if (count > 1 && random.bounded(5) < 2) {
        // The shift is in [-(count-1), count-1], so the copy still shares an address with the
        // original; count 16 gives -15 to 15. A shift that would leave 0-0xFFFF keeps the old
        // address.
        const int shift = int(random.bounded(quint32(2 * count - 1))) - (count - 1);
        const int address = (quint8(r.at(1)) << 8 | quint8(r.at(2))) + shift;
        if (address >= 0 && address <= 0xFFFF) {
            r[1] = char(address >> 8);
            r[2] = char(address & 0xFF);
        }
    }
    fixChecksum(r);
    const auto [first, last] = segmentOf(f, at);
    // Placed within the original's segment, so it is read under the same base.
    const int to = first + int(random.bounded(quint32(last - first + 2)));
    f.lines.insert(to, recordLine(r));
    return QStringLiteral("%1 overlaps %2 with other data").arg(lineName(to), lineName(at));
}

QString changeType(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> records = linesWhere(f, [](const FileLine &l) { return l.isRecord(); });
    if (records.isEmpty())
        return {};
    const int at = pick(records, random);
    QByteArray &r = f.lines[at].record;
    const int old = quint8(r.at(3));
    int type = old;
    // Any type from 00 to 05 other than the old one.
    while (type == old)
        type = int(random.bounded(6));
    r[3] = char(type);
    fixChecksum(r);
    return QStringLiteral("type of %1 %2 -> %3").arg(lineName(at), hex(old, 2), hex(type, 2));
}

QString changeAddress(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> data = dataLines(f);
    if (data.isEmpty())
        return {};
    const int at = pick(data, random);
    QByteArray &r = f.lines[at].record;
    const int old = (quint8(r.at(1)) << 8) | quint8(r.at(2));
    // Half the time fully random; otherwise within 64 of the old address, clamped to 0-0xFFFF.
    int address = int(random.bounded(0x10000));
    if (random.bounded(2)) {
        const int step = 1 + int(random.bounded(64));
        address = qBound(0, random.bounded(2) ? old + step : old - step, 0xFFFF);
    }
    r[1] = char(address >> 8);
    r[2] = char(address & 0xFF);
    fixChecksum(r);
    return QStringLiteral("address of %1 %2 -> %3").arg(lineName(at), hex(quint32(old)), hex(quint32(address)));
}

QString changeBase(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> bases = linesWhere(f, [](const FileLine &l) {
        return l.isRecord() && l.type() == 0x04 && l.record.size() == 7;
    });
    if (bases.isEmpty())
        return {};
    const int at = pick(bases, random);
    QByteArray &r = f.lines[at].record;
    const quint16 old = quint16((quint8(r.at(4)) << 8) | quint8(r.at(5)));
    // With Board's constants, 0x0020, 0x0030 and 0x00F0 give 0x200000, 0x300000 and 0xF00000: the
    // user id, the configuration and the EEPROM start. 0x00EF and 0x00F1 lie either side of the
    // EEPROM's. Four draws in five pick from this list.
    static const quint16 choices[] = {0x0000, 0x0001, 0x0020, 0x0030, 0x00F0, 0x00F1, 0x00EF};
    quint16 upper = old;
    while (upper == old)
        upper = random.bounded(5) ? choices[random.bounded(7)] : quint16(random.bounded(0x10000));
    r[4] = char(upper >> 8);
    r[5] = char(upper & 0xFF);
    fixChecksum(r);
    return QStringLiteral("base of %1 %2 -> %3").arg(lineName(at), hex(old), hex(upper));
}

QString changeLength(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> data = dataLines(f);
    if (data.isEmpty())
        return {};
    const int at = pick(data, random);
    FileLine &line = f.lines[at];
    const int count = line.count();
    switch (random.bounded(3)) {
    case 0: { // the count alone: the record no longer has the length it says
        int to = count;
        // The count moves by -4 to 4, clamped to 0-255, and is drawn again until it differs.
        while (to == count)
            to = qBound(0, count + int(random.bounded(9)) - 4, 255);
        line.record[0] = char(to);
        fixChecksum(line.record);
        return QStringLiteral("count of %1 %2 -> %3, data as it was").arg(lineName(at)).arg(count).arg(to);
    }
    case 1: { // fewer data bytes, the count to match
        if (count == 0)
            return {};
        const int keep = int(random.bounded(quint32(count)));
        // makeRecord rewrites count and checksum, so only the data length has changed.
        line.record = makeRecord(0x00, line.address(), line.data().left(keep));
        return QStringLiteral("%1 cut to %2 of its %3 bytes").arg(lineName(at)).arg(keep).arg(count);
    }
    default: { // more data bytes, the count to match
        const int more = 1 + int(random.bounded(8));
        // Growth past the 255 that the count byte can hold gives no mutation.
        if (count + more > 255)
            return {};
        line.record = makeRecord(0x00, line.address(), line.data() + randomBytes(random, more));
        return QStringLiteral("%1 grown by %2 bytes").arg(lineName(at)).arg(more);
    }
    }
}

QString removeRegion(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    using namespace Board;
    const int region = int(random.bounded(3));
    const QList<quint32> bases = basesOf(f);
    const auto inRegion = [&](quint32 a) {
        switch (region) {
        case 0:
            return a < FlashEnd;
        case 1:
            return a >= EepromStart && a < EepromStart + EepromSize;
        default:
            return a >= ConfigStart && a < ConfigStart + ConfigSize;
        }
    };
    int removed = 0;
    // Goes backwards, so a removal shifts no line still to be visited, and bases, computed once,
    // stays aligned with the indexes.
    for (int i = int(f.lines.size()) - 1; i >= 0; --i) {
        const FileLine &l = f.lines.at(i);
        // The absolute address is the line's base plus the record's 16-bit offset.
        if (l.isRecord() && l.type() == 0x00 && inRegion(bases.at(i) + l.address())) {
            f.lines.removeAt(i);
            ++removed;
        }
    }
    if (removed == 0)
        return {};
    static const char *names[] = {"program data", "EEPROM data", "configuration"};
    return QStringLiteral("no %1 (%2 records removed)").arg(QLatin1String(names[region])).arg(removed);
}

QString cutFile(FirmwareFile &f, FirmwareFormat format, QRandomGenerator &random)
{
    if (f.lines.isEmpty())
        return {};
    const int at = int(random.bounded(quint32(f.lines.size())));
    f.cutLine = at;
    f.cutChars = 0;
    if (random.bounded(2)) {
        const int length = int(lineText(f.lines.at(at), format, false).size());
        // Only lines of two or more characters are cut inside, keeping 1 to length-1 of their
        // characters.
        if (length > 1)
            f.cutChars = 1 + int(random.bounded(quint32(length - 1)));
    }
    return f.cutChars ? QStringLiteral("cut within %1 after %2 characters").arg(lineName(at)).arg(f.cutChars)
                      : QStringLiteral("cut before %1").arg(lineName(at));
}

QString moveEnd(FirmwareFile &f, FirmwareFormat format, QRandomGenerator &random)
{
    const int end = bodyEnd(f);
    // Needs an end line at the very end; otherwise there is nothing to move.
    if (end == f.lines.size())
        return {};
    const FileLine endLine = f.lines.at(end);
    // to is always some line before the end line.
    const int to = int(random.bounded(quint32(end)));
    // TFF adds two cases about end records as they look once scrambled.
    switch (random.bounded(format == FirmwareFormat::Tff ? 6 : 4)) {
    case 0:
        f.lines.removeAt(end);
        f.lines.insert(to, endLine);
        return QStringLiteral("end line moved to %1").arg(lineName(to));
    case 1:
        f.lines.removeAt(end);
        return QStringLiteral("end line removed");
    case 2:
        f.lines.append(endLine);
        return QStringLiteral("end line twice at the end");
    case 3:
        f.lines.insert(to, endLine);
        return QStringLiteral("another end line at %1").arg(lineName(to));
    case 4:
        // A true type 01 record, which render scrambles like any other record.
        f.lines.insert(to, recordLine(makeRecord(0x01, 0, {})));
        return QStringLiteral("a scrambled end record at %1").arg(lineName(to));
    default: {
        // A record whose type pair reads 01 as it stands in the file.
        const QList<int> data = dataLines(f);
        QByteArray r = data.isEmpty() ? makeRecord(0, 0, randomBytes(random, 16))
                                      : f.lines.at(pick(data, random)).record;
        // The stored type is unscrambled(01), so scrambling on output writes the type pair as 01.
        r[3] = char(unscrambled(0x01));
        fixChecksum(r);
        f.lines.insert(to, recordLine(r));
        return QStringLiteral("a record whose scrambled type reads 01 at %1").arg(lineName(to));
    }
    }
}

QString recordsAfterEnd(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> data = dataLines(f);
    if (data.isEmpty())
        return {};
    const int n = 1 + int(random.bounded(3));
    for (int k = 0; k < n; ++k) {
        QByteArray r = f.lines.at(pick(data, random)).record;
        // Half of the copies that hold data get their first data byte changed, so they differ from
        // what was already written.
        if (random.bounded(2) && quint8(r.at(0)) > 0) {
            r[4] = char(r.at(4) ^ char(1 + random.bounded(255)));
            fixChecksum(r);
        }
        f.lines.append(recordLine(r));
    }
    return QStringLiteral("%1 record(s) after the end line").arg(n);
}

QString badChecksum(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<int> records = linesWhere(f, [](const FileLine &l) { return l.isRecord(); });
    if (records.isEmpty())
        return {};
    const int at = pick(records, random);
    QByteArray &r = f.lines[at].record;
    const int byte = int(random.bounded(quint32(r.size())));
    // No fixChecksum: any byte can be the one changed, count, address and checksum included, and
    // the stored checksum no longer fits.
    r[byte] = char(r.at(byte) ^ char(1 + random.bounded(255)));
    return QStringLiteral("byte %1 of %2 changed, checksum left").arg(byte).arg(lineName(at));
}

QString dataInBootloader(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const int n = 1 + int(random.bounded(16));
    // The address lies in [bootloaderStart, FlashEnd - n), so all n bytes land inside the
    // bootloader's blocks.
    const quint32 address = Board::bootloaderStart() + random.bounded(Board::FlashEnd - Board::bootloaderStart() - quint32(n));
    // Anywhere in the body, up to just before the end line.
    const int at = int(random.bounded(quint32(bodyEnd(f) + 1)));
    insertUnderBase(f, at, 0, {makeRecord(0, quint16(address), randomBytes(random, n))});
    return QStringLiteral("%1 bytes in the bootloader at %2h, %3").arg(n).arg(hex(address)).arg(lineName(at));
}

QString dataOutsideMemory(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    using namespace Board;
    const int n = 1 + int(random.bounded(8));
    const quint32 places[] = {
        FlashEnd + random.bounded(0x10000u - 16),                       // past program memory
        0x200000 + random.bounded(8u),                                  // the user id
        EepromStart + EepromSize + random.bounded(0x100u),              // past the EEPROM
        ConfigStart + ConfigSize + random.bounded(0x10u),               // past the configuration
        0x00400000 + random.bounded(0x00B00000u),                       // nowhere
    };
    const quint32 address = places[random.bounded(5)];
    const int at = int(random.bounded(quint32(bodyEnd(f) + 1)));
    // The base is the upper 16 bits of the address. For example, 0x200003 goes in under base
    // 0x200000 at address 0003.
    insertUnderBase(f, at, address & 0xFFFF0000u,
                    {makeRecord(0, quint16(address & 0xFFFF), randomBytes(random, n))});
    return QStringLiteral("%1 bytes outside memory at %2h, %3").arg(n).arg(hex(address, 6)).arg(lineName(at));
}

QString dataBelowBootloader(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    // 4 or 2 bytes before the bootloader start, with the data filling exactly up to it.
    const quint32 address = Board::bootloaderStart() - 4 + 2 * random.bounded(2u);
    QByteArray bytes = randomBytes(random, int(Board::bootloaderStart() - address));
    // bounded(0xFF) gives 0 to 254, so this byte is never 0xFF.
    bytes[0] = char(random.bounded(0xFF)); // never all blank
    const int at = int(random.bounded(quint32(bodyEnd(f) + 1)));
    insertUnderBase(f, at, 0, {makeRecord(0, quint16(address), bytes)});
    return QStringLiteral("data at %1h, where the reset jump moves").arg(hex(address));
}

QString changeResetVector(FirmwareFile &f, FirmwareFormat, QRandomGenerator &random)
{
    const QList<quint32> bases = basesOf(f);
    int at = -1;
    // Finds the first data record at absolute address 0 holding at least four bytes.
    for (int i = 0; i < f.lines.size() && at < 0; ++i) {
        const FileLine &l = f.lines.at(i);
        if (l.isRecord() && l.type() == 0 && bases.at(i) == 0 && l.address() == 0 && l.count() >= 4)
            at = i;
    }
    if (at < 0)
        return {};
    QByteArray &r = f.lines[at].record;
    QString what;
    switch (random.bounded(3)) {
    case 0:
        for (int k = 0; k < 4; ++k)
            r[4 + k] = char(random.bounded(256));
        what = QStringLiteral("random words");
        break;
    case 1: // already a jump into the bootloader's entry
        r[4] = char(0x01);
        r[5] = char(0xEF);
        r[6] = char(0x7E);
        r[7] = char(0xF0);
        what = QStringLiteral("a jump into the bootloader");
        break;
    default:
        // Keeps the second and fourth bytes of the case above and draws the other two; the third
        // stays below 0x7E, so the result never equals that case.
        r[4] = char(random.bounded(256));
        r[5] = char(0xEF);
        r[6] = char(random.bounded(0x7E));
        r[7] = char(0xF0);
        what = QStringLiteral("another jump");
        break;
    }
    fixChecksum(r);
    return QStringLiteral("reset vector at %1: %2").arg(lineName(at), what);
}

QString cosmetic(FirmwareFile &f, FirmwareFormat format, QRandomGenerator &random)
{
    // TFF draws only the line-end cases; lower case and lines without ':' are for HEX only.
    switch (random.bounded(format == FirmwareFormat::Hex ? 4 : 2)) {
    case 0:
        f.crlf = true;
        return QStringLiteral("CR LF line ends");
    case 1:
        f.finalLineEnd = false;
        return QStringLiteral("no line end after the last line");
    case 2:
        f.lowerCase = true;
        return QStringLiteral("lower-case hex digits");
    default: {
        const int n = 1 + int(random.bounded(3));
        for (int k = 0; k < n; ++k) {
            const int at = int(random.bounded(quint32(f.lines.size() + 1)));
            // Each inserted line is empty or a text comment; neither starts with ':'.
            f.lines.insert(at, {{}, random.bounded(2) ? QByteArray() : QByteArrayLiteral("; built by the campaign")});
        }
        return QStringLiteral("%1 line(s) without ':'").arg(n);
    }
    }
}

struct Weighted
{
    int weight;
    Mutation mutation;
};

} // namespace

quint8 scrambled(quint8 plain)
{
    return tables().forward[plain];
}

quint8 unscrambled(quint8 scrambledByte)
{
    return tables().back[scrambledByte];
}

QByteArray makeRecord(int type, quint16 address, const QByteArray &data)
{
    QByteArray r;
    // The record's layout: count, address high byte, address low byte, type, data, then a checksum
    // slot filled below.
    r.append(char(data.size()));
    r.append(char(address >> 8));
    r.append(char(address & 0xFF));
    r.append(char(type));
    r.append(data);
    r.append(char(0));
    fixChecksum(r);
    return r;
}

void fixChecksum(QByteArray &record)
{
    quint8 sum = 0;
    for (qsizetype i = 0; i + 1 < record.size(); ++i)
        sum += quint8(record.at(i));
    // The checksum is the two's complement of the sum of every earlier byte, so the whole record
    // sums to 0 mod 256. For example, 00 00 00 01 sums to 1, giving FF: the ":00000001FF" end
    // line.
    record[record.size() - 1] = char(quint8(0x100 - sum));
}

bool sampleFirmware(const QString &hexPath, FirmwareFormat format, FirmwareFile *file, QString *problem)
{
    QFile in(hexPath);
    if (!in.open(QIODevice::ReadOnly)) {
        *problem = hexPath + QStringLiteral(": ") + in.errorString();
        return false;
    }
    file->lines.clear();
    for (QByteArray line : in.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Five bytes is the least a record holds: count, two address bytes, type and checksum. One
        // line without ':' or with fewer bytes fails the whole read.
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        if (!line.startsWith(':') || bytes.size() < 5) {
            *problem = hexPath + QStringLiteral(": not a plain HEX file");
            return false;
        }
        file->lines.append(recordLine(bytes));
    }
    // TFF keeps its end line as plain text, so it is written unscrambled.
    if (format == FirmwareFormat::Tff && !file->lines.isEmpty() && isEndLine(file->lines.last()))
        file->lines.last() = {{}, PlainEndLine};
    return true;
}

QByteArray render(const FirmwareFile &file, FirmwareFormat format)
{
    const QByteArray eol = file.crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    // Every line before cutLine is written whole; with no cut, all of them are.
    const int full = file.cutLine >= 0 ? file.cutLine : int(file.lines.size());
    QByteArray out;
    out.reserve(full * 48);
    for (int i = 0; i < full; ++i) {
        out += lineText(file.lines.at(i), format, file.lowerCase);
        // The last whole line also gets its line end when a partial line follows it.
        if (i + 1 < full || file.finalLineEnd || file.cutChars > 0)
            out += eol;
    }
    // Then the first cutChars characters of the cut line, with no line end after them.
    if (file.cutLine >= 0 && file.cutChars > 0)
        out += lineText(file.lines.at(file.cutLine), format, file.lowerCase).left(file.cutChars);
    return out;
}

QStringList mutateFirmware(FirmwareFile &file, FirmwareFormat format, QRandomGenerator &random)
{
    static const QList<Weighted> mutations{
        {8, dropRecords},       {6, duplicateRecord},  {8, overlapDifferent},
        {7, changeType},        {7, changeAddress},    {5, changeBase},
        {7, changeLength},      {8, removeRegion},     {8, moveEnd},
        {5, recordsAfterEnd},   {3, badChecksum},      {5, dataInBootloader},
        {5, dataOutsideMemory}, {3, dataBelowBootloader}, {5, changeResetVector},
        {6, cosmetic},
    };
    constexpr int CutWeight = 7;
    // 7 for the cut plus 96 for the table: 103 in all.
    int total = CutWeight;
    for (const Weighted &m : mutations)
        total += m.weight;

    QStringList done;
    // 3 draws in 100 leave the sample as it is.
    if (random.bounded(100) < 3)
        return done; // the sample as it is
    const quint32 roll = random.bounded(10);
    // 60% of files get one mutation, 30% two and 10% three.
    const int wanted = roll < 6 ? 1 : roll < 9 ? 2 : 3;
    bool cut = false;
    while (done.size() < wanted) {
        int w = int(random.bounded(quint32(total)));
        if (w < CutWeight) {
            // A cut goes last: it keeps a count of lines, which later mutations would shift.
            if (!cut) {
                cut = true;
                // A cut takes a slot as an empty placeholder, and a second cut draw is ignored. A
                // mutation that finds no place returns nothing and takes no slot, so the loop
                // draws again.
                done.append(QString());
            }
            continue;
        }
        w -= CutWeight;
        for (const Weighted &m : mutations) {
            // Walks the table with what is left of w: 0-7 picks dropRecords, 8-13 duplicateRecord,
            // and so on.
            if (w < m.weight) {
                const QString what = m.mutation(file, format, random);
                if (!what.isEmpty())
                    done.append(what);
                break;
            }
            w -= m.weight;
        }
    }
    // Drops the cut's placeholder, so the cut's own description is appended last.
    done.removeAll(QString());
    if (cut)
        done.append(cutFile(file, format, random));
    return done;
}

} // namespace FileCampaign
