/*
 * Writes a MemoryImage as Intel HEX in rows of 16 bytes. It writes program memory, separate
 * configuration and EEPROM, each at its device address times the family's bytes per address, as
 * the caller's Parts selects. Program memory goes out as one run. Configuration and EEPROM bytes
 * are placed one per device address, so gaps appear when a device address spans several file
 * bytes. The text is built in memory and saved as a whole file.
 */
#include "imagehexfile.h"

#include "deviceprofile.h"
#include "familytraits.h"
#include "hexfilelayout.h"
#include "hexwriter.h"
#include "memoryimage.h"
#include "wholefilesave.h"

namespace {

// Bytes of consecutive device addresses, each at (address x spacing) of the file.
void spacedRun(HexWriter::RecordWriter &writer, quint32 fileAddress, const QByteArray &bytes,
               quint32 spacing)
{
    // With spacing 2, three bytes at file address 0x4200 go to 0x4200, 0x4202 and 0x4204, one byte
    // each.
    if (spacing == 1) {
        writer.run(fileAddress, bytes);
        return;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i)
        writer.run(fileAddress + quint32(i) * spacing, bytes.mid(i, 1));
}

// Each word is padded to the file's bytes per word, low byte first, with zeros past the bytes the
// family's words carry. For example, with 3 such bytes and 4 per word, word 0x123456 becomes 56 34
// 12 00.
QByteArray programBytes(const MemoryImage &image, const DeviceProfile &p)
{
    const FamilyTraits &t = familyTraits(p.family);
    const quint32 perWord = HexFileLayout::bytesPerWord(p.family);
    QByteArray bytes;
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        const quint32 word = image.programWord(p.wordIndex(a));
        for (quint32 b = 0; b < perWord; ++b)
            bytes.append(b < t.wireBytesPerWord ? char(quint8(word >> (8 * b))) : char(0));
    }
    return bytes;
}

QByteArray configBytes(const MemoryImage &image, const DeviceProfile &p)
{
    QByteArray bytes;
    // Each configuration slot yields two bytes, low byte first: offsets 0 and 1 are the low and
    // high byte of slot 0.
    for (quint32 offset = 0; offset < p.endConfig - p.startConfig; ++offset) {
        const quint32 slot = image.configSlot(offset / 2);
        bytes.append(char(quint8(offset % 2 ? slot >> 8 : slot)));
    }
    return bytes;
}

QByteArray eepromBytes(const MemoryImage &image, const DeviceProfile &p)
{
    QByteArray bytes;
    for (quint32 i = 0; i < p.endEeprom - p.startEeprom; ++i)
        bytes.append(char(quint8(image.eepromByte(i))));
    return bytes;
}

} // namespace

QByteArray ImageHexFile::text(const MemoryImage &image, Parts parts)
{
    QByteArray out;
    // Rows of 16 bytes on 16-byte boundaries, as a memory dump lists them.
    HexWriter::RecordWriter writer(out, 16, HexWriter::RecordWriter::Cut::AtRows);
    const DeviceProfile *profile = image.profile();
    // Without a device profile the addresses are unknown, so only the writer's end is emitted.
    if (!profile) {
        writer.end();
        return out;
    }
    const DeviceProfile &p = *profile;
    const quint32 f = HexFileLayout::bytesPerAddress(p.family);
    if (parts.program && p.endFlash > p.startFlash)
        writer.run(p.startFlash * f, programBytes(image, p));
    // Configuration that lives in program memory is already part of the program run, so it is not
    // written twice.
    if (parts.config && p.configSeparate() && !familyTraits(p.family).configInProgramMemory)
        spacedRun(writer, p.startConfig * f, configBytes(image, p), f);
    if (parts.eeprom && p.hasEeprom())
        spacedRun(writer, p.startEeprom * f, eepromBytes(image, p), f);
    writer.end();
    return out;
}

// Returns saveWholeFile's result; on failure that call fills in error.
bool ImageHexFile::write(const QString &path, const MemoryImage &image, Parts parts,
                         QString *error)
{
    return saveWholeFile(path, text(image, parts), error);
}
