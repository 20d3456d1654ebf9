#include "hexfilereader.h"

#include "devicelog.h"
#include "deviceprofile.h"
#include "hexrecord.h"
#include "linereader.h"
#include "memoryimage.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <bit>

namespace {

// Byte addresses in a file reach past 32 bits only through records that cross the top of
// the address space; such bytes belong to no range and are dropped.
constexpr quint64 AddressSpace = quint64(1) << 32;

// The longest record is 521 characters; room for trailing white space, no more.
constexpr qsizetype MaxRecordLine = 1024;

QString hex(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

// The bits of a word that byte lanes cover (bit n of lanes: lane n).
constexpr quint32 laneBits(quint32 lanes)
{
    return (lanes & 1 ? 0xFFu : 0) | (lanes & 2 ? 0xFF00u : 0) | (lanes & 4 ? 0xFF0000u : 0)
        | (lanes & 8 ? 0xFF000000u : 0);
}

// Bytes of one program word in a file: a 24-bit word takes four, the fourth unused.
quint32 fileBytesPerWord(const DeviceProfile &p)
{
    const quint32 fixed = familyTraits(p.family).fileBytesPerWord;
    return fixed ? fixed : p.safeBytesPerWordFlash();
}

// Where file addresses count words, EEPROM and configuration compare with half of them.
int otherRangesShift(const DeviceProfile &p)
{
    return familyTraits(p.family).fileAddressesInWords ? 1 : 0;
}

} // namespace

HexFileReader::HexFileReader() = default;
HexFileReader::~HexFileReader() = default;

int HexFileReader::importFile(const QString &fileName, MemoryImage &image,
                              const DeviceProfile &profile)
{
    QFile file(fileName);
    // The line reader reads in large chunks of its own; a buffer in QFile would only add a copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_hasConfig = false;
        m_ranges.clear();
        m_errorLine = 0;
        m_errorText = QStringLiteral("Could not open %1: %2")
                          .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return CannotOpen;
    }
    return importFrom(file, fileName, image, profile);
}

int HexFileReader::importFrom(QIODevice &device, const QString &name, MemoryImage &image,
                              const DeviceProfile &profile)
{
    m_profile = &profile;
    m_fileName = name;
    m_hasConfig = false;
    m_ranges.clear();
    m_rangeOpen = false;
    m_openRange = {};
    m_clippedBytes = 0;
    m_droppedBytes = 0;
    m_droppedSpan = {};
    m_configLanesWritten = 0;
    m_storedData = false;
    m_programData = false;
    m_programLanes.assign(MemoryImage::ProgramWords, 0);
    m_eepromGiven.assign(MemoryImage::EepromBytes, false);
    m_eepromDataBytes = 0;
    m_conflict = false;
    m_programPath = programPathFor(profile);
    m_errorText.clear();
    m_errorLine = 0;

    // The file goes into a scratch image that is handed over only when the whole file was good.
    // It is kept from one import to the next: half a megabyte need not be mapped every time.
    if (!m_scratch) {
        m_scratch = std::make_unique<MemoryImage>(MemoryImage::blankFor(image.profile()));
    } else {
        m_scratch->setProfile(image.profile());
        m_scratch->blank();
    }
    MemoryImage &scratch = *m_scratch;
    const int result = importLines(device, scratch);
    if (result != Success) {
        m_hasConfig = false;
        m_programData = false;
        m_eepromDataBytes = 0;
        m_ranges.clear();
        return result;
    }
    if (!m_storedData) {
        // Such as a boot screen or a binary file picked by mistake, or another device's
        // firmware: importing it would hand on a blank image as if it were firmware.
        m_ranges.clear();
        m_errorText = QStringLiteral("%1 holds no data for this device")
                          .arg(QDir::toNativeSeparators(name));
        qCWarning(lcDevice).noquote() << m_errorText;
        return NoData;
    }
    if (m_rangeOpen)
        m_ranges.append(m_openRange);
    image.swapContents(scratch);
    if (droppedBytes() > 0)
        qCWarning(lcDevice).nospace() << name << ": " << droppedBytes()
                                      << " data bytes lie outside the device's memory and were dropped";
    listRanges();
    return Success;
}

int HexFileReader::importLines(QIODevice &device, MemoryImage &scratch)
{
    LineReader lines(device, MaxRecordLine);
    HexRecord record;
    quint32 *program = scratch.program();
    quint64 base = 0;
    for (;;) {
        // Most lines are well-formed records whose byte count tells where they end; they are
        // taken without a search for the line end. Everything else, errors included, goes
        // through the line reader's search and is parsed again there for the precise error.
        const char *text = nullptr;
        const qsizetype available = lines.buffered(&text);
        const qsizetype plain = record.parsePlainLine(text, available);
        if (plain > 0) {
            lines.takeLine(plain);
        } else {
            const int result = nextRecord(lines, device, record);
            if (result == EndOfText)
                return fail(Ambiguous, lines.lineNumber(),
                            QStringLiteral("the file ends without an end record: it may have "
                                           "been cut short"));
            if (result == SkippedLine)
                continue;
            if (result != Success)
                return result;
        }

        switch (record.type) {
        case HexRecord::EndOfFile:
            return checkNothingAfterEnd(lines, device);
        case HexRecord::ExtendedSegmentAddress:
            base = quint64((record.data()[0] << 8) | record.data()[1]) * 16;
            break;
        case HexRecord::ExtendedLinearAddress:
            base = quint64((record.data()[0] << 8) | record.data()[1]) * 65536;
            break;
        case HexRecord::Data: {
            const quint64 start = base + record.address;
            if (start >= 0x1FC02FF4 && start <= 0x1FC03000)
                qCDebug(lcDevice) << "Config Bit Import";
            if (!mergeProgramOnly(start, record, program))
                mergeData(start, record, scratch);
            if (m_conflict)
                return failConflict(device, m_conflictAddress, lines.lineNumber());
            break;
        }
        default:
            break; // start addresses and the like mean nothing to the target's memory
        }
    }
}

// The next line through the line reader's search: its record in record and Success, or why there
// is none.
int HexFileReader::nextRecord(LineReader &lines, QIODevice &device, HexRecord &record)
{
    const char *line = nullptr;
    qsizetype length = 0;
    const LineReader::Status status = lines.next(&line, &length);
    if (status == LineReader::End)
        return EndOfText;
    if (status == LineReader::ReadError)
        return fail(CannotOpen, lines.lineNumber(),
                    QStringLiteral("reading failed: %1").arg(device.errorString()));
    if (length == 0 || line[0] != ':')
        return SkippedLine;
    if (status == LineReader::LongLine)
        return fail(MalformedRecord, lines.lineNumber(),
                    QStringLiteral("the line is far longer than any record"));

    switch (record.parse(line + 1, length - 1)) {
    case HexRecord::Valid:
        return Success;
    case HexRecord::BadChecksum:
        return fail(BadChecksum, lines.lineNumber(),
                    QStringLiteral("bad checksum %1, the record's bytes give %2")
                        .arg(hex(record.checksum), hex(record.expectedChecksum)));
    case HexRecord::Truncated:
        return fail(MalformedRecord, lines.lineNumber(),
                    QStringLiteral("the record is shorter than its byte count needs"));
    case HexRecord::TrailingText:
        return fail(MalformedRecord, lines.lineNumber(),
                    QStringLiteral("text follows the record's checksum"));
    case HexRecord::NotHex:
        return fail(MalformedRecord, lines.lineNumber(),
                    QStringLiteral("the record holds a character that is no hex digit"));
    case HexRecord::BadAddressRecord:
        return fail(MalformedRecord, lines.lineNumber(),
                    QStringLiteral("an extended address record must hold 2 bytes"));
    }
    Q_UNREACHABLE();
}

int HexFileReader::checkNothingAfterEnd(LineReader &lines, QIODevice &device)
{
    const int endLine = lines.lineNumber();
    HexRecord record;
    for (;;) {
        const int result = nextRecord(lines, device, record);
        if (result == EndOfText)
            return Success;
        if (result == SkippedLine)
            continue;
        // A record after the end record: what the file was meant to hold is not clear, so it
        // is not guessed. A bad line there fails with its own reason.
        if (result != Success)
            return result;
        return fail(Ambiguous, lines.lineNumber(),
                    QStringLiteral("a record follows the end record on line %1").arg(endLine));
    }
}

// The first line of the file whose data record covers fileAddress, or 0; read again from the
// start, which only a failing import does.
static int firstLineCovering(QIODevice &device, quint64 fileAddress, int beforeLine)
{
    if (device.isSequential() || !device.seek(0))
        return 0;
    LineReader lines(device, MaxRecordLine);
    HexRecord record;
    quint64 base = 0;
    const char *line = nullptr;
    qsizetype length = 0;
    while (lines.next(&line, &length) != LineReader::End && lines.lineNumber() < beforeLine) {
        if (length == 0 || line[0] != ':' || record.parse(line + 1, length - 1) != HexRecord::Valid)
            continue;
        if (record.type == HexRecord::ExtendedSegmentAddress)
            base = quint64((record.data()[0] << 8) | record.data()[1]) * 16;
        else if (record.type == HexRecord::ExtendedLinearAddress)
            base = quint64((record.data()[0] << 8) | record.data()[1]) * 65536;
        else if (record.type == HexRecord::Data && base + record.address <= fileAddress
                 && fileAddress < base + record.address + record.count)
            return lines.lineNumber();
    }
    return 0;
}

int HexFileReader::failConflict(QIODevice &device, quint64 fileAddress, int line)
{
    const int first = firstLineCovering(device, fileAddress, line);
    const QString earlier = first > 0 ? QStringLiteral("line %1").arg(first)
                                      : QStringLiteral("an earlier record");
    return fail(Ambiguous, line,
                QStringLiteral("the record gives address %1 other data than %2 does")
                    .arg(hex(fileAddress), earlier));
}

void HexFileReader::conflictAt(quint64 fileAddress)
{
    if (!m_conflict) {
        m_conflict = true;
        m_conflictAddress = fileAddress;
    }
}

void HexFileReader::drop(quint64 fileAddress, quint64 count)
{
    if (count == 0)
        return;
    const quint32 first = quint32(qMin(fileAddress, AddressSpace - 1));
    const quint32 end = quint32(qMin(fileAddress + count, AddressSpace - 1));
    if (m_droppedBytes == 0) {
        m_droppedSpan = {first, end};
    } else {
        m_droppedSpan.start = qMin(m_droppedSpan.start, first);
        m_droppedSpan.end = qMax(m_droppedSpan.end, end);
    }
    m_droppedBytes += count;
}

inline int HexFileReader::noteProgramLanes(quint32 index, quint32 lanes, quint32 value,
                                           const quint32 *program)
{
    quint8 &written = m_programLanes[index];
    // A lane written before holds that record's byte (blank ANDed with it); the same byte
    // again changes nothing, another one would be ANDed into something neither record says.
    if (written & lanes) {
        const quint32 differs =
            (program[index] ^ value) & laneBits(written & lanes) & m_profile->blankValue;
        if (differs)
            return std::countr_zero(differs) / 8;
    }
    written |= quint8(lanes);
    return -1;
}

inline bool HexFileReader::noteEepromByte(quint32 index, quint32 value, const quint32 *eeprom)
{
    if (m_eepromGiven[index])
        return ((eeprom[index] ^ value) & 0xFF) == 0;
    m_eepromGiven[index] = true;
    ++m_eepromDataBytes;
    return true;
}

int HexFileReader::fail(int result, int line, const QString &why)
{
    m_errorLine = line;
    m_errorText = QStringLiteral("%1, line %2: %3")
                      .arg(QDir::toNativeSeparators(m_fileName))
                      .arg(line)
                      .arg(why);
    qCWarning(lcDevice).noquote() << m_errorText;
    return result;
}

void HexFileReader::addRange(quint64 start, quint32 count)
{
    const auto device = [this](quint64 fileAddress) {
        return m_profile->fileToDeviceAddress(quint32(qMin(fileAddress, AddressSpace - 1)));
    };
    addDeviceRange(device(start), device(start + count));
}

inline void HexFileReader::addDeviceRange(quint32 start, quint32 end)
{
    if (!m_rangeOpen) {
        m_openRange.start = start;
        m_rangeOpen = true;
    } else if (start != m_openRange.end) {
        m_ranges.append(m_openRange);
        m_openRange.start = start;
    }
    m_openRange.end = end;
}

HexFileReader::ProgramPath HexFileReader::programPathFor(const DeviceProfile &p)
{
    ProgramPath path;
    const quint32 bytesPerWord = fileBytesPerWord(p);
    const quint32 bytesPerAddress = p.safeBytesPerAddress();
    path.addressShift = std::countr_zero(bytesPerAddress);
    path.wordShift = std::countr_zero(bytesPerWord);
    path.laneMask = bytesPerWord - 1;
    // Shifts instead of divisions need powers of two; other layouts take the general path.
    if (!std::has_single_bit(bytesPerWord) || !std::has_single_bit(bytesPerAddress))
        return path;
    // The fast path gathers bytes by whole words of the file, the general one indexes words
    // from startFlash (as it stands, also where it subtracts it from a byte address): the two
    // agree only when program memory starts on a word boundary both ways.
    if ((quint64(p.startFlash) << path.addressShift) % bytesPerWord != 0
        || p.startFlash % bytesPerWord != 0)
        return path;

    const int otherShift = otherRangesShift(p);
    quint64 end = qMin(quint64(p.endFlash) << path.addressShift, AddressSpace);
    // Program words are indexed from the file address minus startFlash, as in mergeData().
    end = qMin(end, quint64(p.startFlash) + (quint64(MemoryImage::ProgramWords) << path.wordShift));
    if (p.endConfig != p.startConfig)
        end = qMin(end, quint64(p.startConfig) << otherShift);
    const quint64 first = quint64(p.startFlash) << path.addressShift;
    if (first < end) {
        path.first = first;
        path.last = end - 1;
    }
    if (p.hasEeprom()) {
        path.eepromStart = quint64(p.startEeprom) << otherShift;
        path.eepromEnd = quint64(p.endEeprom) << otherShift;
    }
    return path;
}

bool HexFileReader::mergeProgramOnly(quint64 start, const HexRecord &record, quint32 *program)
{
    const ProgramPath &path = m_programPath;
    const quint64 last = start + record.count - 1;
    if (record.count == 0 || start < path.first || last > path.last)
        return false;
    if (start < path.eepromEnd && last >= path.eepromStart)
        return false;
    const quint32 first = quint32(start);

    m_storedData = true;
    m_programData = true;
    // Inside program memory a file address maps to itself divided by the address unit, so
    // the range listing needs no lookup either.
    addDeviceRange(first >> path.addressShift, quint32((last + 1) >> path.addressShift));

    const quint32 startFlash = m_profile->startFlash;
    const int count = record.count; // read once: the stores below may alias the record
    if (path.laneMask == 3 && (first & 3) == 0 && (count & 3) == 0) {
        // Whole 32-bit words only, as tool chains write them.
        quint32 index = (first - startFlash) >> path.wordShift;
        for (int i = 0; i < count; i += 4, ++index) {
            const quint32 value = qFromLittleEndian<quint32>(record.data() + i);
            if (const int lane = noteProgramLanes(index, 0xF, value, program); lane >= 0) {
                conflictAt(start + quint64(i) + quint64(lane));
                return true;
            }
            program[index] &= value;
        }
    } else {
        mergeProgramLanes(first, record, program);
    }
    return true;
}

// Each word's lanes are gathered in a register and ANDed into the image once: a byte mask
// per lane, the file's bytes in their lanes, and ones everywhere else.
void HexFileReader::mergeProgramLanes(quint32 first, const HexRecord &record, quint32 *program)
{
    const quint32 startFlash = m_profile->startFlash;
    const quint32 laneMask = m_programPath.laneMask;
    const int wordShift = m_programPath.wordShift;
    const quint8 *data = record.data();
    quint32 a = first;
    for (int i = 0; i < record.count;) {
        const quint32 firstLane = a & laneMask;
        const int lanes = qMin(int(laneMask + 1 - firstLane), record.count - i);
        const quint32 index = (a - startFlash) >> wordShift;
        if (lanes == 4) { // a whole 32-bit word, as the file stores it
            const quint32 value = qFromLittleEndian<quint32>(data + i);
            if (const int lane = noteProgramLanes(index, 0xF, value, program); lane >= 0)
                return conflictAt(a + quint32(lane));
            program[index] &= value;
            i += 4;
            a += 4;
            continue;
        }
        quint32 value = 0;
        quint32 covered = 0;
        quint32 laneSet = 0;
        for (int j = 0; j < lanes; ++j) {
            const quint32 shift = 8 * (firstLane + quint32(j));
            value |= quint32(data[i + j]) << shift;
            covered |= 0xFFu << shift;
            laneSet |= 1u << (firstLane + quint32(j));
        }
        if (const int lane = noteProgramLanes(index, laneSet, value, program); lane >= 0)
            return conflictAt(a - firstLane + quint32(lane));
        program[index] &= value | ~covered;
        i += lanes;
        a += quint32(lanes);
    }
}

// Whether none of the record's bytes lands in program memory, EEPROM or configuration, by
// the same tests as the byte loop of mergeData() applied to the record's first and last byte.
bool HexFileReader::reachesNoRange(quint64 start, int count) const
{
    if (count == 0 || start >= AddressSpace)
        return true;
    const DeviceProfile &p = *m_profile;
    const quint32 first = quint32(start);
    const quint32 last = quint32(qMin(start + quint64(count) - 1, AddressSpace - 1));
    const quint32 bytesPerAddress = p.safeBytesPerAddress();
    if (first / bytesPerAddress < p.endFlash && last / bytesPerAddress >= p.startFlash)
        return false;
    const int otherShift = otherRangesShift(p);
    const quint32 otherFirst = first >> otherShift;
    const quint32 otherLast = last >> otherShift;
    if (p.hasEeprom() && otherFirst < p.endEeprom && otherLast >= p.startEeprom)
        return false;
    const quint32 configSize = p.endConfig - p.startConfig;
    if (configSize != 0) {
        const quint64 configWordBytes = familyTraits(p.family).configWordBytes;
        const quint64 configEnd = p.startConfig + configSize * configWordBytes;
        if (otherFirst < configEnd && otherLast >= p.startConfig)
            return false;
    }
    return true;
}

void HexFileReader::mergeData(quint64 start, const HexRecord &record, MemoryImage &scratch)
{
    const DeviceProfile &p = *m_profile;
    addRange(start, record.count);
    // Such as code past the end of program memory: nothing to store, all of it dropped.
    if (reachesNoRange(start, record.count)) {
        drop(start, quint64(record.count));
        return;
    }

    const FamilyTraits &traits = familyTraits(p.family);
    const bool wordAddresses = traits.fileAddressesInWords;
    const quint32 bytesPerAddress = p.safeBytesPerAddress();
    const quint32 bytesPerWord = fileBytesPerWord(p);
    const quint32 configSize = p.endConfig - p.startConfig; // C: compared with slot numbers
    const quint32 configWordBytes = traits.configWordBytes;
    const bool wideConfigSlots = configWordBytes == 4; // else 16 bits of a slot count
    const bool hasEeprom = p.hasEeprom();
    quint32 *program = scratch.program();
    quint32 *eeprom = scratch.eeprom();
    quint32 *config = scratch.config();

    for (int i = 0; i < record.count; ++i) {
        const quint64 fullAddress = start + quint64(i);
        if (fullAddress >= AddressSpace)
            break;
        quint32 a = quint32(fullAddress);
        const quint32 v = record.data()[i];
        const quint32 pos = a % bytesPerWord;
        // The byte in its lane, every other bit 1, so ANDing it into a blank word stores it.
        const quint32 shift = 8 * pos;
        const quint32 mask =
            pos < 4 ? quint32((quint64(v | 0xFFFFFF00u) << shift) | ((quint64(1) << shift) - 1))
                    : 0xFFFFFFFFu;

        bool landed = false;
        const quint32 unit = a / bytesPerAddress;
        if (p.startFlash <= unit && unit < p.endFlash) {
            const quint32 index = (a - p.startFlash) / bytesPerWord;
            if (index < quint32(MemoryImage::ProgramWords)) {
                if (pos < 4 && noteProgramLanes(index, 1u << pos, v << shift, program) >= 0)
                    return conflictAt(fullAddress);
                program[index] &= mask;
                m_storedData = true;
                m_programData = true;
                landed = true;
            } else {
                ++m_clippedBytes;
                landed = true; // counted as clipped
            }
        }

        if (wordAddresses)
            a >>= 1;

        if (hasEeprom && p.startEeprom <= a && a < p.endEeprom) {
            const quint32 index = a - p.startEeprom;
            const quint32 laneMask = wordAddresses ? mask : (pos < 4 ? mask >> shift : 0);
            if (index < quint32(MemoryImage::EepromBytes)) {
                // Where file addresses count words, an EEPROM byte is the word's low byte; the
                // high one means nothing.
                if ((!wordAddresses || pos == 0) && !noteEepromByte(index, v, eeprom))
                    return conflictAt(fullAddress);
                eeprom[index] &= laneMask;
                m_storedData = true;
            } else {
                ++m_clippedBytes;
            }
            landed = true;
        }

        if (configSize != 0 && a >= p.startConfig) {
            const quint32 slot = (a - p.startConfig) / configWordBytes;
            if (slot < configSize) {
                if (slot < quint32(MemoryImage::ConfigSlots)) {
                    m_hasConfig = true;
                    m_storedData = true;
                    // The slots start from the database defaults, not from all ones: the
                    // file's first byte in a lane replaces the default there, later bytes for
                    // the same lane AND into it like everywhere else.
                    const quint64 lane = quint64(1) << (slot * 4 + qMin(pos, 3u));
                    if (!(m_configLanesWritten & lane)) {
                        m_configLanesWritten |= lane;
                        if (pos < 4)
                            config[slot] |= 0xFFu << shift;
                    }
                    config[slot] = wideConfigSlots ? (config[slot] & mask)
                                                   : ((config[slot] & 0xFFFF) & mask);
                } else {
                    ++m_clippedBytes;
                }
                // Slots are counted in words and compared with a count of addresses, so bytes
                // past the configuration's last address still find a slot; no configuration
                // word covers them and nothing writes them.
                landed = a < p.endConfig;
            }
        }
        if (!landed)
            drop(fullAddress, 1);
    }
}

void HexFileReader::listRanges() const
{
    if (!lcDevice().isDebugEnabled())
        return;
    const DeviceProfile &p = *m_profile;
    const auto span = [](quint32 start, quint32 end) {
        return QStringLiteral("[%1 - %2)").arg(hex(start), hex(end));
    };
    qCDebug(lcDevice).noquote() << "Device FLASH: " + span(p.startFlash, p.endFlash);
    qCDebug(lcDevice).noquote() << "Device EEPROM: " + span(p.startEeprom, p.endEeprom);
    qCDebug(lcDevice).noquote() << "Device Config: " + span(p.startConfig, p.endConfig);
    qCDebug(lcDevice).noquote() << "Device User Id: " + span(p.startUser, p.endUser);
    qCDebug(lcDevice).noquote() << "Hex Import Address Ranges:";
    for (const MemoryRange &range : m_ranges)
        qCDebug(lcDevice).noquote() << "  " + span(range.start, range.end);
}
