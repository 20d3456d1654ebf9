/*
 * Builds device profiles for tests. markerBoard looks the board up once in the simulator's catalog
 * folders and keeps the result for the life of the process. forFamily returns that board for
 * Family16; for other families it sets a few geometry fields and finishes with
 * applyFamilyDefaults. The named examples set each field by hand without any lookup, and
 * fillProgram writes counting values into an image, stepping by that image's own profile.
 */
#include "testprofiles.h"

#include "devicecatalog.h"
#include "memoryimage.h"
#include "simdevice.h"
#include "simdevicecatalog.h"

namespace TestProfiles {

DeviceProfile markerBoard()
{
    // The lambda runs only on the first call, and every later call returns a copy of the cached
    // result. A missing row aborts the run, and the message lists the folders that were searched.
    static const DeviceProfile board = [] {
        DeviceCatalog catalog;
        catalog.setSearchFolders(simCatalogFolders());
        DeviceProfile p;
        if (!catalog.lookup(p, SimDevice::MarkerBoardId, SimDevice::MarkerBoardFamily))
            qFatal("The marker's board is not in devices.db (%s)",
                   qPrintable(catalog.searchFolders().join(QStringLiteral(", "))));
        return p;
    }();
    return board;
}

// Family16 takes the looked-up board unchanged; a family the switch does not name gets only its
// family field before the defaults are applied.
DeviceProfile forFamily(int family)
{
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

DeviceProfile exampleFamily16()
{
    // Every field, including bytesPerAddress and blankValue, is set directly, so these planning
    // profiles depend neither on applyFamilyDefaults nor on a database.
    DeviceProfile p;
    p.family = DeviceFamily::Family16;
    p.bytesPerAddress = 1;
    p.bytesPerWordFlash = 2;
    p.blankValue = 0xFFFF;
    p.writeBlockSize = 64;
    p.eraseBlockSize = 1024;
    p.startFlash = 0;
    p.endFlash = 0x8000;
    p.startBootloader = 0x7C00;
    p.endBootloader = 0x8000;
    p.startConfig = 0x300000;
    p.endConfig = 0x30000E;
    p.startEeprom = 0xF00000;
    p.endEeprom = 0xF00400;
    p.startGpr = 0;
    p.endGpr = 3825 + 15;
    return p;
}

DeviceProfile configInFlashFamily16()
{
    // The example's geometry with the configuration at [0x7FF8, 0x8000) inside program memory and
    // the bootloader moved to the first 0x400-byte erase block.
    DeviceProfile p = exampleFamily16();
    p.startConfig = 0x7FF8;
    p.endConfig = 0x8000;
    p.startBootloader = 0x0000;
    p.endBootloader = 0x0400;
    return p;
}

DeviceProfile family14(bool eraseCommand)
{
    DeviceProfile p;
    p.family = DeviceFamily::Family14;
    // eraseCommand sets only bit 0 of the command mask; the two profiles differ in nothing else.
    p.commandMask = eraseCommand ? 1 : 0;
    p.bytesPerAddress = 2;
    p.bytesPerWordFlash = 2;
    p.blankValue = 0x3FFF;
    p.writeBlockSize = 32;
    p.eraseBlockSize = 32;
    p.startFlash = 0;
    p.endFlash = 0x2000;
    p.startBootloader = 0x1F00;
    p.endBootloader = 0x2000;
    p.startEeprom = 0x2100;
    p.endEeprom = 0x2200;
    p.startConfig = 0x2007;
    p.endConfig = 0x2009;
    p.startGpr = 0x20;
    p.endGpr = 0x70;
    return p;
}

DeviceProfile family24()
{
    DeviceProfile p;
    p.family = DeviceFamily::Family24;
    p.bytesPerAddress = 2;
    p.bytesPerWordFlash = 3;
    p.blankValue = 0xFFFFFF;
    p.writeBlockSize = 128;
    p.eraseBlockSize = 1024;
    p.startFlash = 0;
    p.endFlash = 0x15800;
    p.startBootloader = 0x400;
    p.endBootloader = 0x1C00;
    p.startConfig = 0x157F0;
    p.endConfig = 0x15800;
    p.startGpr = 0x800;
    p.endGpr = 0x9000;
    return p;
}

DeviceProfile family32()
{
    DeviceProfile p;
    p.family = DeviceFamily::Family32;
    p.bytesPerAddress = 1;
    p.bytesPerWordFlash = 4;
    p.blankValue = 0xFFFFFFFF;
    p.writeBlockSize = 512;
    p.eraseBlockSize = 4096;
    p.startFlash = 0x1D000000;
    p.endFlash = 0x1D020000;
    // The bootloader must lie in program memory for anything to be erased or written.
    p.startBootloader = 0x1D000000;
    p.endBootloader = 0x1D003000;
    // Configuration words in the last page of program memory.
    p.startConfig = 0x1D01FFF0;
    p.endConfig = 0x1D020000;
    p.startGpr = 0;
    p.endGpr = 0x8000;
    return p;
}

DeviceProfile misalignedBootFamily16()
{
    // Flash doubled to 0x10000 and a bootloader starting at 0xFE00, half-way into the 0x400-byte
    // erase block that starts at 0xFC00.
    DeviceProfile p = exampleFamily16();
    p.endFlash = 0x10000;
    p.startBootloader = 0xFE00;
    p.endBootloader = 0x10000;
    return p;
}

// Steps by nextWordAddress, so the profile's addressing decides how far each step goes. Each word
// gets the next counting value masked with blankValue. Example with a blank value of 0x3FFF and
// value 0x3FFE: 0x3FFE, 0x3FFF, then 0x4000 & 0x3FFF = 0. The image must have a profile.
void fillProgram(MemoryImage &image, quint32 start, quint32 end, quint32 value)
{
    const DeviceProfile &p = *image.profile();
    for (quint32 a = start; a < end; a = p.nextWordAddress(a))
        image.setProgramWord(p.wordIndex(a), (value++) & p.blankValue);
}

} // namespace TestProfiles
