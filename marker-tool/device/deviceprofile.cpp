#include "deviceprofile.h"

#include <algorithm>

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
    bytesPerAddress = (family == DeviceFamily::Family14 || family == DeviceFamily::Family24) ? 2 : 1;
    blankValue = DeviceFamily::blankWord(family);
}

bool DeviceProfile::hasEeprom() const
{
    return endEeprom != 0;
}

bool DeviceProfile::configInFlash() const
{
    return family != DeviceFamily::Family14 && endConfig != 0 && startConfig < endFlash
        && endConfig <= endFlash;
}

bool DeviceProfile::configSeparate() const
{
    return family != DeviceFamily::Family14 && endConfig != 0 && startConfig >= endFlash
        && endConfig >= endFlash;
}

bool DeviceProfile::hasEraseCommand() const
{
    if (family == DeviceFamily::Family14)
        return (commandMask & 1) != 0;
    return true;
}

quint32 DeviceProfile::maxPacketSize() const
{
    const qint64 ram = qint64(endGpr) - qint64(startGpr);
    qint64 size;
    switch (family) {
    case DeviceFamily::Family14:
        size = 95;
        break;
    case DeviceFamily::Family24:
        size = ram - 3072;
        if (size > 0x7400 || size < 0)
            size = 0x7400;
        break;
    case DeviceFamily::Family32:
        size = ram - 2048;
        break;
    default:
        size = ram - 15;
        break;
    }
    // A profile without RAM (no database row) must not promise a 4 GiB request buffer.
    return quint32(std::clamp<qint64>(size, 0, 0xFFFFFFFF));
}

quint32 DeviceProfile::wordIndex(quint32 address) const
{
    switch (family) {
    case DeviceFamily::Family14:
        return address;
    case DeviceFamily::Family32:
        return (address - startFlash) / 4;
    default:
        return address / 2;
    }
}

quint32 DeviceProfile::nextWordAddress(quint32 address) const
{
    switch (family) {
    case DeviceFamily::Family14:
        return address + 1;
    case DeviceFamily::Family32:
        return address + 4;
    default:
        return address + 2;
    }
}

quint32 DeviceProfile::advanceByBytes(quint32 address, quint32 byteCount) const
{
    if (family == DeviceFamily::Family24)
        return address + (byteCount / safeBytesPerWordFlash()) * 2;
    return address + byteCount / safeBytesPerAddress();
}

quint32 DeviceProfile::byteCountForRange(quint32 start, quint32 end) const
{
    switch (family) {
    case DeviceFamily::Family24:
        return ((end - start) / 2) * 3;
    case DeviceFamily::Family32:
        return end - start;
    default:
        return (end - start) * bytesPerAddress;
    }
}

quint32 DeviceProfile::fileToDeviceAddress(quint32 fileAddress, bool *outside) const
{
    if (outside)
        *outside = false;
    const quint32 q = fileAddress / safeBytesPerAddress();
    if (startFlash <= q && q <= endFlash)
        return q;
    const quint32 c = family == DeviceFamily::Family14 ? fileAddress - startFlash : fileAddress;
    const auto within = [c](quint32 start, quint32 end) { return start <= c && c <= end; };
    if (within(startEeprom, endEeprom) || within(startConfig, endConfig)
        || within(startUser, endUser))
        return c;
    if (outside)
        *outside = true;
    return 0;
}

qint64 DeviceProfile::findWord(const quint32 *words, quint32 value, quint32 mask,
                               quint32 limit) const
{
    quint32 offset = 0;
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
    if (!bootloaderRegionProblem().isEmpty())
        return {};
    // Erase blocks sit on multiples of their size, as EraseFlash addresses them.
    const quint64 e = eraseBlockSize ? eraseBlockSize : 1;
    const quint64 start = startBootloader - startBootloader % e;
    const quint64 end = (quint64(endBootloader) + e - 1) / e * e;
    return {quint32(qMax<quint64>(start, startFlash)), quint32(qMin<quint64>(end, endFlash))};
}
