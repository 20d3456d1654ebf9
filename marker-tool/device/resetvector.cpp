// The reset-vector rules of DeviceProfile: address 0 must always enter the bootloader, and the
// application's own first instructions are moved to just below it, where the bootloader jumps
// to start the application. The instruction encodings differ per family, so the checks and
// the jumps stay one algorithm per family.
#include "deviceprofile.h"
#include "memoryimage.h"

#include <array>

namespace {

QString hex(quint32 value)
{
    return QString::number(value, 16).toUpper();
}

// Program words the remap moves to just below the bootloader, and words of the jump it
// writes at address 0.
struct RemapLayout
{
    quint32 movedWords;
    quint32 jumpWords;
};

RemapLayout remapLayout(int family)
{
    if (family == DeviceFamily::Family14)
        return {5, 3}; // a page select, then the four words that were at address 0
    return {2, 2};
}

} // namespace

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

bool DeviceProfile::remapsResetVector() const
{
    // Family32 starts through its own boot memory and keeps its configuration in program
    // memory; a jump written at address 0 would only break the application there.
    return startBootloader != 0 && family != DeviceFamily::Family32;
}

bool DeviceProfile::remapResetVector(MemoryImage &image, QString *problem) const
{
    if (problem)
        problem->clear();
    const auto fail = [problem](const QString &text) {
        if (problem)
            *problem = text;
        return false;
    };
    // Without a bootloader address there is nothing to jump to; rewriting address 0 would
    // only break the application.
    if (!remapsResetVector())
        return true;

    const quint32 b = startBootloader;
    std::array<quint32, 4> p;
    for (quint32 i = 0; i < p.size(); ++i)
        p[i] = image.programWord(i);
    if (resetVectorJumpsToBootloader(p.data()))
        return true;
    const bool valid = hasValidResetVector(p.data());

    // The moved words must lie between the new jump and the bootloader, inside the image,
    // and hold nothing yet: the application's own code there would be overwritten.
    const RemapLayout layout = remapLayout(family);
    const quint32 unitsPerWord = familyTraits(family).addressesPerWord;
    const quint64 movedSpan = quint64(layout.movedWords) * unitsPerWord;
    const quint64 jumpEnd = quint64(layout.jumpWords) * unitsPerWord; // the jump sits at 0
    if (b < jumpEnd + movedSpan)
        return fail(QStringLiteral("The bootloader starts at %1, too low to move the "
                                   "application's start below it.")
                        .arg(hex(b)));
    const quint32 movedStart = quint32(b - movedSpan);
    // No plan writes or verifies the bootloader's erase blocks: words moved into them would
    // be dropped without a word while the write and the verify still succeed.
    const MemoryRange guarded = protectedRegion();
    if (guarded.isEmpty())
        return fail(bootloaderRegionProblem()
                    + QStringLiteral(" The reset vector was not changed."));
    if (guarded.start < b && movedStart < guarded.end)
        return fail(QStringLiteral("The application's start would move to [%1 - %2), inside "
                                   "the bootloader's erase blocks [%3 - %4), which are never "
                                   "written. The reset vector was not changed.")
                        .arg(hex(movedStart), hex(b), hex(guarded.start), hex(guarded.end)));
    const quint32 q = wordIndex(movedStart);
    if (quint64(q) + layout.movedWords > quint64(MemoryImage::ProgramWords))
        return fail(QStringLiteral("The words below the bootloader at %1 lie past the memory "
                                   "image.")
                        .arg(hex(movedStart)));
    for (quint32 i = 0; i < layout.movedWords; ++i) {
        if ((image.programWord(q + i) & blankValue) != blankValue)
            return fail(QStringLiteral("The firmware uses program memory [%1 - %2) just below "
                                       "the bootloader, where its start would have to move. "
                                       "The reset vector was not changed.")
                            .arg(hex(movedStart), hex(b)));
    }

    if (family == DeviceFamily::Family14) {
        image.setProgramWord(q, valid ? 0x018A : blankValue);
        for (quint32 i = 0; i < 4; ++i)
            image.setProgramWord(q + 1 + i, valid ? p[i] : blankValue);
        image.setProgramWord(0, 0x3000 | (((b + 3) >> 8) & 0xFF));
        image.setProgramWord(1, 0x008A);
        image.setProgramWord(2, 0x2800 | ((b + 3) & 0x7FF));
        return true;
    }

    image.setProgramWord(q, valid ? p[0] : blankValue);
    image.setProgramWord(q + 1, valid ? p[1] : blankValue);
    if (family == DeviceFamily::Family24) {
        image.setProgramWord(0, 0x040000 | (b & 0xFFFE));
        image.setProgramWord(1, (b >> 16) & 0x7F);
        return true;
    }
    const quint32 c = (b + 2) / safeBytesPerWordFlash();
    image.setProgramWord(0, 0xEF00 | (c & 0xFF));
    image.setProgramWord(1, 0xF000 | ((c >> 8) & 0xFFFF));
    return true;
}
