/*
 * Inline hand-made profiles for the device tests, built without any database. markerBoard sets the
 * board's geometry field by field, applies the family defaults and then gives the board a single
 * configuration word. forFamily returns that board for Family16 and small invented geometries for
 * the other families, each finished by applyFamilyDefaults.
 */
#pragma once

#include "deviceprofile.h"

// Hand-made profiles, one per family, as a lookup would fill them. The marker's board matches
// its row in devices.db; the others are small invented devices.
namespace TestProfiles {

inline DeviceProfile markerBoard()
{
    DeviceProfile p;
    p.family = DeviceFamily::Family16;
    p.deviceId = 0x613;
    p.partName = QStringLiteral("TSY-MB64");
    p.bytesPerWordFlash = 2;
    p.writeBlockSize = 64;
    p.eraseBlockSize = 1024;
    p.startFlash = 0x0000;
    p.endFlash = 0x10000;
    p.startEeprom = 0xF00000;
    p.endEeprom = 0xF00400;
    p.startConfig = 0x300000;
    p.endConfig = 0x30000E;
    p.startUser = 0x200000;
    p.endUser = 0x200008;
    p.startGpr = 0x000;
    p.endGpr = 0xF60;
    p.applyFamilyDefaults();
    // Assigned after applyFamilyDefaults, so this one-word list is what the profile ends up with,
    // whatever the defaults put there.
    p.configWords = {{1, QStringLiteral("CONFIG1H"), 0x300001, 0x07, 0xCF, {}}};
    return p;
}

inline DeviceProfile forFamily(int family)
{
    // Family16 returns the hand-made board; any family the switch does not name gets only its
    // family field before the defaults.
    if (family == DeviceFamily::Family16)
        return markerBoard();
    DeviceProfile p;
    p.family = family;
    switch (family) {
    case DeviceFamily::Family14: // word addresses
        p.bytesPerWordFlash = 2;
        p.writeBlockSize = 32;
        p.eraseBlockSize = 32;
        p.endFlash = 0x2000;
        p.startConfig = 0x2007;
        p.endConfig = 0x2008;
        p.startEeprom = 0x2100;
        p.endEeprom = 0x2200;
        p.endGpr = 0x200;
        break;
    case DeviceFamily::Family24:
        p.bytesPerWordFlash = 3;
        p.writeBlockSize = 128;
        p.eraseBlockSize = 1024;
        p.endFlash = 0x2AC00;
        p.startConfig = 0xF80000;
        p.endConfig = 0xF80018;
        p.startGpr = 0x800;
        p.endGpr = 0x9000;
        break;
    case DeviceFamily::Family32: // configuration in the last page of program memory
        p.bytesPerWordFlash = 4;
        p.writeBlockSize = 512;
        p.eraseBlockSize = 4096;
        p.endFlash = 0x10000;
        // The configuration range ends exactly where program memory ends.
        p.startConfig = 0xFFF0;
        p.endConfig = 0x10000;
        p.endGpr = 0x8000;
        break;
    default:
        break;
    }
    p.applyFamilyDefaults();
    return p;
}

} // namespace TestProfiles
