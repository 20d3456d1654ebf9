#pragma once

#include <QString>

class MemoryImage;

// The device image as Intel HEX, laid out as the simulator's state file is (HexFileLayout), so
// that standard HEX tools read it and its bytes compare with the simulator's memory: every
// program word of [startFlash, endFlash), blank ones too, then configuration and EEPROM bytes;
// 16-byte rows, an extended linear address record wherever the upper 16 bits change, one end
// record.
namespace ImageHexFile {

struct Parts
{
    bool program = true;
    bool config = true;
    bool eeprom = true;
};

// The text; the image's profile gives the ranges. Parts the device lacks are left out.
QByteArray text(const MemoryImage &image, Parts parts);
// Replaces path as a whole or not at all; false with the reason in *error.
bool write(const QString &path, const MemoryImage &image, Parts parts, QString *error);

} // namespace ImageHexFile
