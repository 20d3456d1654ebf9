#pragma once

#include "result.h"

#include <QString>

class HexFileReader;
class MarkerSession;
class MemoryImage;

// What an accepted import says about the image beyond its words.
struct ImportedImage
{
    // The file gives EEPROM data (the firmware's default settings); without it an update
    // leaves the marker's settings and boot screen as they are.
    bool givesSettings = false;
};

// Checks an image the reader has just read from a firmware file (shownName is the person's
// name for it) before it may replace the device image, and completes it:
// - an image without program data is refused: writing it would leave the marker without
//   firmware (the tool's own reset jump, added later, does not count);
// - data the write will not carry, because it lies outside the device's memory or inside the
//   bootloader, is named in one warning;
// - the EEPROM bytes the file does not give are the marker's own as the tool knows them, so
//   that writing the image's EEPROM changes only what the file says.
// Success, or ImportFailed with the reason shown to the person.
Result completeImportedImage(MarkerSession &session, const HexFileReader &reader,
                             MemoryImage &image, const QString &shownName, ImportedImage *facts);
