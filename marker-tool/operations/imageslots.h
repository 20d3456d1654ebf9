#pragma once

#include "deviceprofile.h"
#include "memoryimage.h"

#include <span>

// The slots of an image part from the one that holds a device address up to the part's end.
// Operations write only through these spans, so a range past the image is seen before any
// slot is touched. An address below the part or past it gives an empty span.
namespace ImageSlots {

inline std::span<quint32> program(MemoryImage &image, quint32 address)
{
    const quint32 index = image.profile()->wordIndex(address);
    if (index >= quint32(MemoryImage::ProgramWords))
        return {};
    return {image.program() + index, std::size_t(MemoryImage::ProgramWords - index)};
}

inline std::span<quint32> eeprom(MemoryImage &image, quint32 address)
{
    const DeviceProfile &p = *image.profile();
    if (address < p.startEeprom || address - p.startEeprom >= quint32(MemoryImage::EepromBytes))
        return {};
    const quint32 index = address - p.startEeprom;
    return {image.eeprom() + index, std::size_t(MemoryImage::EepromBytes - index)};
}

inline std::span<quint32> config(MemoryImage &image, quint32 address)
{
    const DeviceProfile &p = *image.profile();
    if (address < p.startConfig || (address - p.startConfig) / 2 >= quint32(MemoryImage::ConfigSlots))
        return {};
    const quint32 index = (address - p.startConfig) / 2;
    return {image.config() + index, std::size_t(MemoryImage::ConfigSlots - index)};
}

} // namespace ImageSlots
