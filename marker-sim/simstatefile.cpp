/*
 * Saves and restores the simulated target's memory as an Intel HEX text file. Saving gathers the
 * program words and the EEPROM, configuration and user-id bytes into one map sorted by file
 * address. It then writes that map as 16-byte rows, leaving out program rows that are blank.
 * Loading parses the records into the same kind of map, erases the memory and puts each byte back
 * by address, so whatever the file does not mention stays erased. Both directions convert between
 * device and file addresses through HexFileLayout.
 */
#include "simstatefile.h"

#include "hexfilelayout.h"
#include "hexrecord.h"
#include "hexwriter.h"
#include "linereader.h"
#include "simmemory.h"
#include "wholefilesave.h"

#include <QFile>
#include <QMap>

namespace {

// The longest record is 521 characters; room for trailing white space, no more.
constexpr qsizetype MaxRecordLine = 1024;

quint32 fileBytesPerWord(const SimDevice &d)
{
    return HexFileLayout::bytesPerWord(d.family);
}

// Sparse picture of the file: byte per file address.
using FileBytes = QMap<quint32, quint8>;

// Each word takes perWord file bytes, low byte first, and bytes past the word's wire width are
// written as 0. With two bytes per word, a word of 0x3FFF at index 0 puts 0xFF at base and 0x3F at
// base+1.
void collectProgram(const SimMemory &memory, FileBytes &out)
{
    const SimDevice &d = memory.device();
    const quint32 perWord = fileBytesPerWord(d);
    const quint32 base = HexFileLayout::fileAddress(d.family, d.flash.start);
    for (quint32 i = 0; i < memory.programWordCount(); ++i) {
        const quint32 word = memory.programWord(i);
        for (quint32 b = 0; b < perWord; ++b)
            out.insert(base + i * perWord + b, b < d.wireBytesPerWord() ? quint8(word >> (8 * b)) : 0);
    }
}

// Byte i of the buffer goes to the file address of range.start + i, so the buffer's size, not the
// range's, sets how many bytes are written.
void collectBytes(const SimDevice &d, const MemoryRange &range, const QByteArray &bytes,
                  FileBytes &out)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint32 fileAddress = HexFileLayout::fileAddress(d.family, range.start + quint32(i));
        out.insert(fileAddress, quint8(bytes[i]));
    }
}

// Leading white space is passed over, as trailing white space is by the record itself.
QByteArrayView withoutLeadingBlanks(QByteArrayView line)
{
    while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
        line = line.sliced(1);
    return line;
}

// The records of a state file as bytes per file address; false with the reason when a record
// is malformed or fails its checksum.
bool readRecords(QIODevice &file, const QString &path, FileBytes &bytes, QString *error)
{
    LineReader lines(file, MaxRecordLine);
    HexRecord record;
    quint32 base = 0;
    for (;;) {
        QByteArrayView line;
        const LineReader::Status status = lines.next(&line);
        // A file that ends without an end-of-file record is still accepted with what was read so
        // far.
        if (status == LineReader::End)
            return true;
        const auto fail = [&](const QString &why) {
            *error = QStringLiteral("%1, line %2: %3").arg(path).arg(lines.lineNumber()).arg(why);
            return false;
        };
        if (status == LineReader::ReadError)
            return fail(file.errorString());
        // Lines that do not start with a colon, blank lines included, are skipped rather than
        // rejected.
        line = withoutLeadingBlanks(line);
        if (!line.startsWith(':'))
            continue;
        // A line longer than MaxRecordLine counts as trailing text, so it fails like any malformed
        // record.
        const HexRecord::Status parsed =
            status == LineReader::LongLine ? HexRecord::TrailingText
                                           : record.parse(line.data() + 1, line.size() - 1);
        // An address record of another length is passed over, as long as its sum is right.
        const bool oddAddressRecord = parsed == HexRecord::BadAddressRecord
            && record.checksum == record.expectedChecksum;
        if (parsed != HexRecord::Valid && !oddAddressRecord)
            return fail(QStringLiteral("malformed record or bad checksum"));
        if (oddAddressRecord)
            continue;
        const auto addressValue = [&record] {
            // The two data bytes of an address record, high byte first: 0x12 0x34 gives 0x1234.
            return (quint32(record.data()[0]) << 8) | record.data()[1];
        };
        switch (record.type) {
        case HexRecord::Data:
            // A later record for the same address replaces the earlier byte, because QMap::insert
            // overwrites.
            for (int i = 0; i < record.count; ++i)
                bytes.insert(base + record.address + quint32(i), record.data()[i]);
            break;
        case HexRecord::EndOfFile:
            return true;
        case HexRecord::ExtendedLinearAddress:
            // An extended linear value of 0x0001 gives a base of 0x10000; the extended segment
            // case below shifts by 4 instead, so a value of 0x1000 reaches the same base.
            base = addressValue() << 16;
            break;
        case HexRecord::ExtendedSegmentAddress:
            base = addressValue() << 4;
            break;
        default:
            break;
        }
    }
}

} // namespace

// The map keeps the bytes of all four regions in ascending file-address order, so the writer
// receives rows in order.
bool saveSimState(const SimMemory &memory, const QString &path, QString *error)
{
    const SimDevice &d = memory.device();
    FileBytes bytes;
    collectProgram(memory, bytes);
    collectBytes(d, d.eeprom, memory.eeprom(), bytes);
    collectBytes(d, d.config, memory.config(), bytes);
    collectBytes(d, d.user, memory.user(), bytes);

    QByteArray text;
    // Rows of 16 bytes at 16-aligned addresses; the file starts at address 0 without a record
    // for it.
    HexWriter::RecordWriter writer(text, 16, HexWriter::RecordWriter::Cut::AtRows,
                                   HexWriter::RecordWriter::FirstBase::Implied);
    const quint32 programBase = HexFileLayout::fileAddress(d.family, d.flash.start);
    const quint32 programEnd = programBase + memory.programWordCount() * fileBytesPerWord(d);
    for (auto it = bytes.cbegin(); it != bytes.cend();) {
        // Rows of 16 bytes at 16-aligned addresses, contiguous only.
        const quint32 rowStart = it.key() & ~0xFu;
        QByteArray row;
        const quint32 first = it.key();
        quint32 next = first;
        // A row ends at a gap in the addresses or at the next 16-aligned boundary, whichever comes
        // first. Bytes at 0x13 to 0x25 become one row from 0x13 to 0x1F and another from 0x20 to
        // 0x25.
        while (it != bytes.cend() && it.key() == next && (it.key() & ~0xFu) == rowStart) {
            row.append(char(it.value()));
            ++it;
            ++next;
        }
        // Only the row's first address decides whether it counts as program memory. The blank
        // pattern is built per byte from its offset within the word, so a row that starts mid-word
        // is still matched byte for byte.
        if (first >= programBase && first < programEnd) {
            // Blank flash rows read back as blank anyway.
            QByteArray blank;
            for (quint32 a = first; a < next; ++a) {
                const quint32 b = (a - programBase) % fileBytesPerWord(d);
                blank.append(b < d.wireBytesPerWord() ? char(quint8(d.blankValue() >> (8 * b))) : char(0));
            }
            if (row == blank)
                continue;
        }
        writer.run(first, row);
    }
    writer.end();

    return saveWholeTextFile(path, text, error);
}

bool loadSimState(SimMemory &memory, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    FileBytes bytes;
    if (!readRecords(file, path, bytes, error))
        return false;

    const SimDevice &d = memory.device();
    const quint32 f = HexFileLayout::bytesPerAddress(d.family);
    const quint32 perWord = fileBytesPerWord(d);
    const quint32 programBase = HexFileLayout::fileAddress(d.family, d.flash.start);
    // Erasing first makes every address the file leaves out blank, which matches the blank rows
    // saveSimState skips.
    memory.eraseAll();
    auto putByte = [&](const MemoryRange &range, QByteArray &target, quint32 fileAddress, quint8 value) {
        // A file address that is not a multiple of f is dropped. Otherwise a = fileAddress / f is
        // the device address, and it must lie in the range and inside the buffer.
        if (fileAddress % f != 0)
            return false;
        const quint32 a = fileAddress / f;
        if (!range.contains(a) || a - range.start >= quint32(target.size()))
            return false;
        target[a - range.start] = char(value);
        return true;
    };
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
        const quint32 fa = it.key();
        // Byte b of the word is replaced on its own. For example, b = 1 with a value of 0x3F
        // clears bits 8–15 and sets them to 0x3F. Bytes past the wire width are ignored.
        if (fa >= programBase && (fa - programBase) / perWord < memory.programWordCount()) {
            const quint32 index = (fa - programBase) / perWord;
            const quint32 b = (fa - programBase) % perWord;
            if (b < d.wireBytesPerWord()) {
                const quint32 word = memory.programWord(index) & ~(0xFFu << (8 * b));
                memory.setProgramWord(index, word | (quint32(it.value()) << (8 * b)));
            }
            continue;
        }
        // The first range that accepts the byte stops the chain. A byte that no range accepts is
        // dropped without an error.
        putByte(d.eeprom, memory.eeprom(), fa, it.value()) || putByte(d.config, memory.config(), fa, it.value())
            || putByte(d.user, memory.user(), fa, it.value());
    }
    // The generation is bumped once for the whole load so that a watcher sees that the memory
    // changed.
    memory.touch();
    return true;
}
