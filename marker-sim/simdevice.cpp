#include "simdevice.h"

#include "deviceprofile.h"

#include <QByteArray>

SimDevice SimDevice::markerBoard()
{
    SimDevice d;
    d.partName = QStringLiteral("TSY-MB64");
    d.family = DeviceFamily::Family16;
    d.deviceId = 0x613;
    d.revision = 2;
    d.majorVersion = 1;
    d.minorVersion = 5;
    d.commandMask = 0x0001;
    d.bootInfoHasDeviceId = false;
    d.bootloader = {0xFC00, 0x10000};
    d.bytesPerWordFlash = 2;
    d.writeBlockSize = 64;
    d.eraseBlockSize = 1024;
    d.flash = {0x0000, 0x10000};
    d.eeprom = {0xF00000, 0xF00400};
    d.config = {0x300000, 0x30000E};
    d.user = {0x200000, 0x200008};
    d.gpr = {0x000, 0xF60};
    const char fuses[] = {0x00, 0x07, 0x1F, 0x1F, 0x00, char(0x83), char(0x85),
                          0x00, 0x0F, char(0xC0), 0x0F, char(0xE0), 0x0F, 0x40};
    d.configDefaults = QByteArray(fuses, sizeof fuses);
    return d;
}

quint32 SimDevice::addressesPerWord() const
{
    return quint32(FamilyCodes::addressesPerWord(family));
}

quint32 SimDevice::wireBytesPerWord() const
{
    return quint32(FamilyCodes::bytesPerWireWord(family));
}

quint32 SimDevice::blankValue() const
{
    return FamilyCodes::blankWord(family);
}

bool SimDevice::hasEraseCommand() const
{
    return family != DeviceFamily::Family14 || (commandMask & 0x0001);
}

quint32 SimDevice::maxPacketSize() const
{
    const qint64 ram = qint64(gpr.end) - qint64(gpr.start);
    switch (family) {
    case DeviceFamily::Family14: return 95;
    case DeviceFamily::Family24: {
        const qint64 size = ram - 3072;
        return (size < 0 || size > 29696) ? 29696 : quint32(size);
    }
    case DeviceFamily::Family32: return quint32(qMax<qint64>(0, ram - 2048));
    default: return quint32(qMax<qint64>(0, ram - 15));
    }
}

quint32 SimDevice::deviceIdAddress() const
{
    switch (family) {
    case DeviceFamily::Family24: return 0xFF0000;
    case DeviceFamily::Family32: return 0xBF80F220;
    default: return 0x3FFFFE;
    }
}

QByteArray SimDevice::deviceIdBytes() const
{
    QByteArray b;
    switch (family) {
    case DeviceFamily::Family24:
        // Two 24-bit words: the id, then the revision (9 bits).
        b.append(char(deviceId & 0xFF)).append(char(deviceId >> 8)).append(char(0));
        b.append(char(revision & 0xFF)).append(char((revision >> 8) & 0x01)).append(char(0));
        break;
    case DeviceFamily::Family32: {
        // One 32-bit word: id in bits 12-19, revision in bits 20-31.
        const quint32 word = (quint32(deviceId & 0xFF) << 12) | (quint32(revision & 0xFFF) << 20);
        for (int i = 0; i < 4; ++i)
            b.append(char((word >> (8 * i)) & 0xFF));
        break;
    }
    default: {
        // One 16-bit word: id in bits 5-15, revision in bits 0-4.
        const quint16 word = quint16((deviceId << 5) | (revision & 0x1F));
        b.append(char(word & 0xFF)).append(char(word >> 8));
        break;
    }
    }
    return b;
}

QByteArray SimDevice::bootInfoPayload() const
{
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
    d.revision = d.deviceId == markerBoard().deviceId ? markerBoard().revision : 1;
    d.majorVersion = 1;
    d.minorVersion = 5;
    d.commandMask = (profile.family == DeviceFamily::Family14 && profile.deviceId == 0x0A2) ? 0x0000 : 0x0001;
    d.bytesPerWordFlash = profile.bytesPerWordFlash;
    d.writeBlockSize = profile.writeBlockSize;
    d.eraseBlockSize = profile.eraseBlockSize;
    d.flash = {profile.startFlash, profile.endFlash};
    d.eeprom = {profile.startEeprom, profile.endEeprom};
    if (profile.configSeparate() || profile.family == DeviceFamily::Family14)
        d.config = {profile.startConfig, profile.endConfig};
    d.user = {profile.startUser, profile.endUser};
    d.gpr = {profile.startGpr, profile.endGpr};

    // The bootloader takes whole erase blocks: 1 KiB, or 256 words on Family14.
    const quint32 wanted = profile.family == DeviceFamily::Family14 ? 0x100 : 0x400;
    const quint32 block = qMax<quint32>(1, d.eraseBlockSize);
    const quint32 size = (qMax(wanted, block) + block - 1) / block * block;
    quint32 top = d.flash.end;
    if (profile.configInFlash()) // keep clear of the configuration page
        top = profile.startConfig / block * block;
    if (top >= d.flash.start + size)
        d.bootloader = {top - size, top};
    if (d.deviceId == markerBoard().deviceId && d.family == DeviceFamily::Family16)
        d.bootloader = markerBoard().bootloader;

    for (const ConfigWord &word : profile.configWords) {
        if (word.address < d.config.start || word.address >= d.config.end)
            continue;
        const quint32 offset = word.address - d.config.start;
        if (offset >= 4096)
            continue;
        if (d.configDefaults.size() <= qsizetype(offset))
            d.configDefaults.resize(offset + 1, char(0xFF));
        d.configDefaults[offset] = char((word.defaultValue & word.implementedBits) & 0xFF);
    }
    return d;
}
