/*
 * Holds the defaults, derived sizes and address arithmetic of a device profile. reset() sets fixed
 * defaults, and applyFamilyDefaults() then takes the bytes per address and the blank word from the
 * family's traits. Most other members look the traits up again on each call, so a change of family
 * changes their results at once. Address conversions step through program memory by whole words,
 * and the bootloader region is checked against program memory before it is widened to erase
 * blocks.
 */
#include "deviceprofile.h"

#include <algorithm>

// Members not set here, such as the id and the family, keep their values; the catalog sets the id
// and restores the family itself.
void DeviceProfile::reset()
{
    partName.clear();
    bytesPerWordFlash = 2;
    bytesPerAddress = 1;
    eraseBlockSize = 1024;
    writeBlockSize = 64;
    blankValue = 0xFFFFFFFF;
    startFlash = endFlash = 0;
    startBootloader = endBootloader = 0;
    startEeprom = endEeprom = 0;
    startUser = endUser = 0;
    startConfig = endConfig = 0;
    startGpr = endGpr = 0;
    configWords.clear();
}

void DeviceProfile::applyFamilyDefaults()
{
    const FamilyTraits &traits = familyTraits(family);
    bytesPerAddress = traits.bytesPerAddress;
    blankValue = traits.blankWord;
}

bool DeviceProfile::hasEeprom() const
{
    // A profile whose EEPROM ends at 0 counts as having none, whatever its start.
    return endEeprom != 0;
}

bool DeviceProfile::configInFlash() const
{
    // Family14 never reports configuration in program memory; with endFlash 0x8000 a configuration
    // range 0x7FF0 to 0x8000 counts as in flash.
    return family != DeviceFamily::Family14 && endConfig != 0 && startConfig < endFlash
        && endConfig <= endFlash;
}

bool DeviceProfile::configSeparate() const
{
    // With endFlash 0x8000 a configuration range 0x300000 to 0x30000D counts as separate.
    return family != DeviceFamily::Family14 && endConfig != 0 && startConfig >= endFlash
        && endConfig >= endFlash;
}

bool DeviceProfile::hasEraseCommand() const
{
    return !familyTraits(family).eraseCommandOptional || (commandMask & 1) != 0;
}

quint32 DeviceProfile::maxPacketSize() const
{
    const FamilyTraits &traits = familyTraits(family);
    // A positive fixed size from the traits wins; otherwise the GPR span less the RAM reserve is
    // used, replaced by the cap when the traits give one and the span exceeds it or is negative.
    qint64 size = traits.fixedPacketSize;
    if (size <= 0) {
        size = qint64(endGpr) - qint64(startGpr) - traits.ramReserve;
        if (traits.packetSizeCap > 0 && (size > traits.packetSizeCap || size < 0))
            size = traits.packetSizeCap;
    }
    // A profile without RAM (no database row) must not promise a 4 GiB request buffer.
    return quint32(std::clamp<qint64>(size, 0, 0xFFFFFFFF));
}

quint32 DeviceProfile::wordIndex(quint32 address) const
{
    const FamilyTraits &traits = familyTraits(family);
    // With addressesPerWord 2 and indexing from a flash start of 0, address 0x100 is word 0x80.
    const quint32 offset = traits.wordIndexFromFlashStart ? address - startFlash : address;
    return offset / traits.addressesPerWord;
}

quint32 DeviceProfile::nextWordAddress(quint32 address) const
{
    return address + familyTraits(family).addressesPerWord;
}

// Where a program word on the wire is not a whole number of address units (a 24-bit word
// spans two 16-bit address units in three bytes), byte counts convert through whole words.
static bool wireWordsSplitAddressUnits(const FamilyTraits &traits)
{
    // For a 3-byte wire word over 2 address units of 2 bytes each, 3 differs from 4, so the
    // word-based path is taken.
    return traits.wireBytesPerWord != traits.addressesPerWord * traits.bytesPerAddress;
}

quint32 DeviceProfile::advanceByBytes(quint32 address, quint32 byteCount) const
{
    const FamilyTraits &traits = familyTraits(family);
    if (wireWordsSplitAddressUnits(traits))
        return address + (byteCount / safeBytesPerWordFlash()) * traits.addressesPerWord;
    return address + byteCount / safeBytesPerAddress();
}

quint32 DeviceProfile::byteCountForRange(quint32 start, quint32 end) const
{
    const FamilyTraits &traits = familyTraits(family);
    if (wireWordsSplitAddressUnits(traits))
        return ((end - start) / traits.addressesPerWord) * traits.wireBytesPerWord;
    // On the word-based path the range 0 to 8 with 2 addresses per word holds four words, 12 wire
    // bytes for 3-byte words.
    return (end - start) * bytesPerAddress;
}

quint32 DeviceProfile::fileToDeviceAddress(quint32 fileAddress, bool *outside) const
{
    if (outside)
        *outside = false;
    // Program memory is tried first, on the file address divided by bytes per address; both range
    // ends are inclusive here.
    const quint32 q = fileAddress / safeBytesPerAddress();
    if (startFlash <= q && q <= endFlash)
        return q;
    // Where file addresses count words, the other ranges are compared with the address less
    // the start of program memory.
    const quint32 c =
        familyTraits(family).fileAddressesInWords ? fileAddress - startFlash : fileAddress;
    const auto within = [c](quint32 start, quint32 end) { return start <= c && c <= end; };
    if (within(startEeprom, endEeprom) || within(startConfig, endConfig)
        || within(startUser, endUser))
        return c;
    if (outside)
        *outside = true;
    // 0 comes back together with outside; the caller must check the flag, since 0 can be a real
    // address.
    return 0;
}

qint64 DeviceProfile::findWord(const quint32 *words, quint32 value, quint32 mask,
                               quint32 limit) const
{
    quint32 offset = 0;
    // words is indexed per word while offset counts address units, so limit is in device address
    // units; -1 when no masked word matches before it.
    for (int i = 0; offset < limit; ++i) {
        if ((words[i] & mask) == value)
            return offset;
        offset = nextWordAddress(offset);
    }
    return -1;
}

ConfigWord DeviceProfile::configWord(quint32 address) const
{
    for (const ConfigWord &word : configWords) {
        if (word.address == address)
            return word;
    }
    // An address without a database entry gets a placeholder with every bit implemented and all
    // bits set as its default.
    ConfigWord unknown;
    unknown.name = QStringLiteral("(unknown)");
    unknown.address = address;
    unknown.rowId = 0;
    unknown.defaultValue = 0xFFFFFFFF;
    unknown.implementedBits = 0xFFFFFFFF;
    return unknown;
}

QString DeviceProfile::bootloaderRegionProblem() const
{
    const auto hex = [](quint32 v) { return QString::number(v, 16).toUpper(); };
    // The region is half-open, [start, end), so end equal to start is empty.
    if (endBootloader <= startBootloader)
        return QStringLiteral("The bootloader reports an empty or wrapping region [%1 - %2).")
            .arg(hex(startBootloader), hex(endBootloader));
    if (startBootloader < startFlash || endBootloader > endFlash)
        return QStringLiteral("The bootloader region [%1 - %2) lies outside program memory "
                              "[%3 - %4).")
            .arg(hex(startBootloader), hex(endBootloader), hex(startFlash), hex(endFlash));
    return {};
}

MemoryRange DeviceProfile::protectedRegion() const
{
    // An invalid region protects nothing, so a bad bootloader report never turns into an erase
    // range.
    if (!bootloaderRegionProblem().isEmpty())
        return {};
    // Erase blocks sit on multiples of their size, as EraseFlash addresses them.
    const quint64 e = eraseBlockSize ? eraseBlockSize : 1;
    // Start rounds down and end up to erase block boundaries, then both are clipped to program
    // memory: with blocks of 0x400, [0x410, 0x7F0) becomes [0x400, 0x800).
    const quint64 start = startBootloader - startBootloader % e;
    const quint64 end = (quint64(endBootloader) + e - 1) / e * e;
    return {quint32(qMax<quint64>(start, startFlash)), quint32(qMin<quint64>(end, endFlash))};
}
