#pragma once

#include "familytraits.h"
#include "memoryrange.h"

#include <QList>
#include <QString>
#include <QtGlobal>

struct ConfigSetting
{
    QString name;
    QString description;
    quint32 bitMask = 0;
    quint32 bitValue = 0;
};

struct ConfigField
{
    quint32 rowId = 0;
    QString name;
    QString description;
    QList<ConfigSetting> settings;
};

struct ConfigWord
{
    quint32 rowId = 0;
    QString name;
    quint32 address = 0;
    quint32 defaultValue = 0;
    quint32 implementedBits = 0;
    QList<ConfigField> fields;
};

class MemoryImage;

// The connected device: family, memory ranges (half-open, in the family's address units),
// block sizes, the bootloader's place and capabilities, and its configuration words.
// Filled by DeviceCatalog::lookup and by the connection from BootInfo.
class DeviceProfile
{
public:
    DeviceProfile() { reset(); }

    quint32 deviceId = 0;
    int family = 0;
    quint32 commandMask = 0;
    QString partName;
    quint32 bytesPerWordFlash = 2;
    quint32 bytesPerAddress = 1;
    quint32 eraseBlockSize = 1024;
    quint32 writeBlockSize = 64;
    quint32 blankValue = 0xFFFFFFFF;
    quint32 startFlash = 0, endFlash = 0;
    quint32 startBootloader = 0, endBootloader = 0;
    quint32 startEeprom = 0, endEeprom = 0;
    quint32 startUser = 0, endUser = 0;
    quint32 startConfig = 0, endConfig = 0;
    quint32 startGpr = 0, endGpr = 0;
    QList<ConfigWord> configWords; // ascending address order

    // Defaults for every field but deviceId, family and commandMask; no configuration words.
    void reset();
    // bytesPerAddress and blankValue as the family fixes them (done when a row is read).
    void applyFamilyDefaults();

    bool hasEeprom() const;
    bool configInFlash() const;
    bool configSeparate() const;
    bool hasEraseCommand() const;
    // Largest request, in bytes, that the bootloader can hold in its RAM; 0 (never a wrapped
    // huge value) when the profile knows too little RAM, e.g. after a failed lookup.
    quint32 maxPacketSize() const;

    // The bootloader's region widened to whole erase blocks: nothing may erase, write or
    // verify there. Empty when the region is unusable (see bootloaderRegionProblem()).
    MemoryRange protectedRegion() const;
    // Why the bootloader region reported for this device cannot be trusted to protect it
    // (empty, wrapping, or not inside [startFlash, endFlash)); empty when it is sound. Nothing
    // is erased or written while there is a problem.
    QString bootloaderRegionProblem() const;

    // Program word index of a device address (may be past the image: callers bound-check).
    quint32 wordIndex(quint32 address) const;
    quint32 nextWordAddress(quint32 address) const;
    quint32 advanceByBytes(quint32 address, quint32 byteCount) const;
    quint32 byteCountForRange(quint32 start, quint32 end) const;
    // Device address of a HEX file address; outside is set when it lies in no range.
    quint32 fileToDeviceAddress(quint32 fileAddress, bool *outside = nullptr) const;
    // Address offset of the first of words[0..] with (w & mask) == value while the offset
    // (advanced by nextWordAddress from 0) is below limit; -1 when none matches.
    // words must hold as many words as the limit allows (at most limit).
    qint64 findWord(const quint32 *words, quint32 value, quint32 mask, quint32 limit) const;

    bool hasValidResetVector(const quint32 *programWords) const;
    bool resetVectorJumpsToBootloader(const quint32 *programWords) const;
    // Whether remapResetVector() changes anything for this device at all: not without a
    // bootloader address, and never for Family32, whose start-up differs.
    bool remapsResetVector() const;
    // Makes address 0 jump into the bootloader, moving the application's own start below it.
    // Does nothing (and succeeds) when remapsResetVector() is false or the vector already
    // enters the bootloader. The moved words are written only where the image is blank: when
    // the firmware already uses them, or they do not fit below the bootloader, the image is
    // left as it was and false is returned with the reason in problem.
    [[nodiscard]] bool remapResetVector(MemoryImage &image, QString *problem = nullptr) const;

    // The word at that address, or an "(unknown)" word whose masks let every bit through.
    ConfigWord configWord(quint32 address) const;

    // Divisors that a hand-made or damaged profile may have left at 0.
    quint32 safeBytesPerWordFlash() const { return bytesPerWordFlash ? bytesPerWordFlash : 1; }
    quint32 safeBytesPerAddress() const { return bytesPerAddress ? bytesPerAddress : 1; }
};
