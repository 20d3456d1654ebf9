#pragma once

#include <QString>

class MemoryImage;

// The device image as Intel HEX, in the layout the simulator's state file uses, so that
// standard HEX tools read it and its bytes compare with the simulator's memory:
// - a program word at file address (device address x F), least significant byte first, F
//   bytes per word, where F is 2 for Family14 and Family24 (a 24-bit word gets a zero fourth
//   byte) and 1 otherwise; every word of [startFlash, endFlash), blank ones too;
// - EEPROM and configuration bytes at file address (device address x F);
// - 16-byte data records, an extended linear address record (type 04) wherever the upper 16
//   bits change, one end record.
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
