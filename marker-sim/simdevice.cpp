/*
 * Computes the facts SimDevice derives from its fields and its family's traits, and builds a
 * SimDevice from a catalog row. markerBoard() loads the board once through simDeviceFromCatalog,
 * which calls fromProfile(). fromProfile() copies the row's ranges and sizes, then adds what the
 * simulated bootloader reports: its region at the top of flash, its version, its command mask and
 * the configuration defaults. The other methods turn these fields into what the bootloader sends:
 * packet limits, the erase-block span it guards, the device-id bytes and the ReadBootloaderInfo
 * payload.
 */
#include "simdevice.h"

#include "deviceprofile.h"
#include "simdevicecatalog.h"

#include <QByteArray>

SimDevice SimDevice::markerBoard()
{
    // A function-local static, so the catalog is read on the first call only; every later call
    // returns a copy of the same board.
    static const SimDevice board = [] {
        SimDevice d;
        QString error;
        const QStringList folders = simCatalogFolders();
        if (!simDeviceFromCatalog(MarkerBoardId, MarkerBoardFamily, &d, &error, folders))
            qFatal("The marker's board cannot be simulated: %s", qPrintable(error));
        return d;
    }();
    return board;
}

quint32 SimDevice::addressesPerWord() const
{
    return traits().addressesPerWord;
}

quint32 SimDevice::wireBytesPerWord() const
{
    return traits().wireBytesPerWord;
}

quint32 SimDevice::blankValue() const
{
    return traits().blankWord;
}

bool SimDevice::hasEraseCommand() const
{
    // Bit 0 of the mask counts only in families where the command is optional. So fromProfile's
    // zero mask for device 0x0A2 removes the command only if Family14 marks it optional.
    return !traits().eraseCommandOptional || (commandMask & 0x0001);
}

quint32 SimDevice::maxPacketSize() const
{
    const FamilyTraits &t = traits();
    const qint64 ram = qint64(gpr.end) - qint64(gpr.start);
    qint64 size = t.fixedPacketSize > 0 ? t.fixedPacketSize : ram - t.ramReserve;
    if (t.packetSizeCap > 0 && (size < 0 || size > t.packetSizeCap))
        size = t.packetSizeCap;
    return quint32(qMax<qint64>(0, size));
}

MemoryRange SimDevice::bootloaderBlocks() const
{
    if (bootloader.isEmpty())
        return {};
    // At least 1, so a zero erase block size cannot divide by zero; rounding then changes nothing.
    const quint64 e = qMax<quint32>(eraseBlockSize, 1);
    const quint64 start = bootloader.start - bootloader.start % e;
    // The start rounds down and the end rounds up to the grid. For example, a region 0x1F900 to
    // 0x1FF00 with 0x400 blocks gives 0x1F800 to 0x20000, before clipping to flash.
    const quint64 end = (quint64(bootloader.end) + e - 1) / e * e;
    return {quint32(qMax<quint64>(start, flash.start)), quint32(qMin<quint64>(end, flash.end))};
}

quint32 SimDevice::writeBlockBytes() const
{
    // writeBlockSize is in address units. For example, 64 units at 2 units per word and 3 wire
    // bytes per word give 32 words, or 96 bytes.
    return writeBlockSize / addressesPerWord() * wireBytesPerWord();
}

quint32 SimDevice::deviceIdAddress() const
{
    return traits().deviceId.address;
}

QByteArray SimDevice::deviceIdBytes() const
{
    // The id words are laid out as the tool's own decoder reads them: each reply bit that
    // decodes to a set bit of the id or the revision is set, so both sides agree by
    // construction. The decoders place bits without mixing them, so one probe per bit suffices.
    const DeviceIdLocation &location = traits().deviceId;
    QByteArray bytes(location.replyBytes, '\0');
    // Costs replyBytes times 8 decoder calls. A bit that decodes to no set id or revision bit
    // stays 0.
    for (int bit = 0; bit < location.replyBytes * 8; ++bit) {
        QByteArray probe(location.replyBytes, '\0');
        probe[bit / 8] = char(1 << (bit % 8));
        quint32 idBits = 0, revisionBits = 0;
        location.decode(reinterpret_cast<const quint8 *>(probe.constData()), &idBits, &revisionBits);
        if ((idBits & deviceId) || (revisionBits & revision))
            bytes[bit / 8] = char(bytes[bit / 8] | probe[bit / 8]);
    }
    return bytes;
}

QByteArray SimDevice::bootInfoPayload() const
{
    // Little-endian fields: bytes 0-1 hold the region size (only its low 16 bits), 2-3 the
    // version, 4 the mask's low byte, 6-9 the region start; 12 bytes when the id is appended.
    QByteArray p(10, '\0');
    const quint32 size = bootloader.size();
    p[0] = char(size & 0xFF);
    p[1] = char((size >> 8) & 0xFF);
    p[2] = char(majorVersion);
    p[3] = char(minorVersion);
    p[4] = char(commandMask & 0xFF);
    // The family shares byte 5 with the top nibble of the command mask.
    p[5] = char((family & 0x0F) | ((commandMask >> 8) & 0xF0));
    for (int i = 0; i < 4; ++i)
        p[6 + i] = char((bootloader.start >> (8 * i)) & 0xFF);
    if (bootInfoHasDeviceId)
        p.append(char(deviceId & 0xFF)).append(char(deviceId >> 8));
    return p;
}

SimDevice SimDevice::fromProfile(const DeviceProfile &profile)
{
    SimDevice d;
    d.partName = profile.partName;
    d.family = profile.family;
    d.deviceId = quint16(profile.deviceId);
    // Only the marker board reports a revision other than 1.
    d.revision = d.deviceId == MarkerBoardId ? MarkerBoardRevision : 1;
    d.majorVersion = 1;
    d.minorVersion = 5;
    d.commandMask = (profile.family == DeviceFamily::Family14 && profile.deviceId == 0x0A2) ? 0x0000 : 0x0001;
    d.bytesPerWordFlash = profile.bytesPerWordFlash;
    d.writeBlockSize = profile.writeBlockSize;
    d.eraseBlockSize = profile.eraseBlockSize;
    d.flash = {profile.startFlash, profile.endFlash};
    d.eeprom = {profile.startEeprom, profile.endEeprom};
    // Otherwise config stays empty, so its defaults loop below finds no words and configDefaults
    // stays empty.
    if (profile.configSeparate() || profile.family == DeviceFamily::Family14)
        d.config = {profile.startConfig, profile.endConfig};
    d.user = {profile.startUser, profile.endUser};
    d.gpr = {profile.startGpr, profile.endGpr};

    // The bootloader takes whole erase blocks at the top: 1 KiB, or 256 words on Family14.
    const quint32 wanted = profile.family == DeviceFamily::Family14 ? 0x100 : 0x400;
    const quint32 block = qMax<quint32>(1, d.eraseBlockSize);
    // Rounds up to whole blocks. For example, 0x400 with 0x800 blocks gives 0x800, and 0x400 with
    // 64-byte blocks stays 0x400.
    const quint32 size = (qMax(wanted, block) + block - 1) / block * block;
    quint32 top = d.flash.end;
    if (profile.configInFlash()) // keep clear of the configuration page
        top = profile.startConfig / block * block;
    // When flash is too small, the region stays empty and bootloaderBlocks() returns an empty
    // range.
    if (top >= d.flash.start + size)
        d.bootloader = {top - size, top};

    for (const ConfigWord &word : profile.configWords) {
        if (word.address < d.config.start || word.address >= d.config.end)
            continue;
        const quint32 offset = word.address - d.config.start;
        // Caps the array at 4 KiB, whatever the row's addresses.
        if (offset >= 4096)
            continue;
        if (d.configDefaults.size() <= qsizetype(offset))
            d.configDefaults.resize(offset + 1, char(0xFF));
        d.configDefaults[offset] = char((word.defaultValue & word.implementedBits) & 0xFF);
    }
    return d;
}
