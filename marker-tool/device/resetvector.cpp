// The reset-vector rules of DeviceProfile: address 0 must always enter the bootloader, and the
// application's own first instructions are moved to just below it, where the bootloader jumps
// to start the application.
#include "deviceprofile.h"
#include "memoryimage.h"

#include <array>

bool DeviceProfile::hasValidResetVector(const quint32 *p) const
{
    switch (family) {
    case DeviceFamily::Family14:
        // One of the first four words is a jump (bits 11 to 13 are 101).
        return findWord(p, 0x2800, 0x3800, 4) >= 0;
    case DeviceFamily::Family24:
        // A jump with an even target, then a word holding only the target's upper bits.
        return findWord(p, 0x040000, 0xFF0001, 2) == 0 && findWord(p, 0, 0xFFFF80, 4) == 2;
    default:
        // A two-word jump; for Family32 the second search cannot reach offset 2.
        return findWord(p, 0xEF00, 0xFF00, 1) == 0 && findWord(p, 0xF000, 0xFF00, 4) == 2;
    }
}

bool DeviceProfile::resetVectorJumpsToBootloader(const quint32 *p) const
{
    switch (family) {
    case DeviceFamily::Family16: {
        if (!hasValidResetVector(p))
            return false;
        const quint32 target = ((p[1] << 8) & 0xFFFFF) | (p[0] & 0xFF);
        return target * bytesPerWordFlash - 2 == startBootloader;
    }
    case DeviceFamily::Family24:
        if (!hasValidResetVector(p))
            return false;
        return (((p[1] & 0x7F) << 16) | (p[0] & 0xFFFE)) == startBootloader;
    case DeviceFamily::Family14:
        return findWord(p, 0x3000, 0x3F00, 1) == 0 && findWord(p, 0x008A, 0x3FFF, 2) == 1
            && findWord(p, 0x2800, 0x3800, 3) == 2
            && (((p[0] << 8) & 0xFFFF) | (p[2] & 0x7FF)) - 3 == startBootloader;
    default:
        return false;
    }
}

void DeviceProfile::remapResetVector(MemoryImage &image) const
{
    const quint32 b = startBootloader;
    // Without a bootloader address there is nothing to jump to; rewriting address 0 would
    // only break the application.
    if (b == 0)
        return;

    std::array<quint32, 4> p;
    for (quint32 i = 0; i < p.size(); ++i)
        p[i] = image.programWord(i);
    if (resetVectorJumpsToBootloader(p.data()))
        return;
    const bool valid = hasValidResetVector(p.data());

    if (family == DeviceFamily::Family14) {
        const quint32 q = wordIndex(b - 5);
        image.setProgramWord(q, valid ? 0x018A : blankValue);
        for (quint32 i = 0; i < 4; ++i)
            image.setProgramWord(q + 1 + i, valid ? p[i] : blankValue);
        image.setProgramWord(0, 0x3000 | (((b + 3) >> 8) & 0xFF));
        image.setProgramWord(1, 0x008A);
        image.setProgramWord(2, 0x2800 | ((b + 3) & 0x7FF));
        return;
    }

    const quint32 q = wordIndex(b - 4);
    image.setProgramWord(q, valid ? p[0] : blankValue);
    image.setProgramWord(q + 1, valid ? p[1] : blankValue);
    if (family == DeviceFamily::Family24) {
        image.setProgramWord(0, 0x040000 | (b & 0xFFFE));
        image.setProgramWord(1, (b >> 16) & 0x7F);
        return;
    }
    const quint32 c = (b + 2) / safeBytesPerWordFlash();
    image.setProgramWord(0, 0xEF00 | (c & 0xFF));
    image.setProgramWord(1, 0xF000 | ((c >> 8) & 0xFFFF));
}
