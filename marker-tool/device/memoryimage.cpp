/*
 * Holds program words, EEPROM bytes and configuration slots in one heap block of quint32 entries,
 * in that order. The accessors return pointers at fixed offsets into it. The setters check the
 * index and count refused writes in m_clipped, and the getters return erased values past the end.
 * blank() fills everything from the profile, and copies duplicate the whole block.
 */
#include "memoryimage.h"

#include "deviceprofile.h"

#include <algorithm>

namespace {
constexpr int TotalEntries =
    MemoryImage::ProgramWords + MemoryImage::EepromBytes + MemoryImage::ConfigSlots;
constexpr int EepromOffset = MemoryImage::ProgramWords;
constexpr int ConfigOffset = MemoryImage::ProgramWords + MemoryImage::EepromBytes;
}

// One allocation for the whole image, so copies are a single block copy.
struct MemoryImage::Block
{
    std::array<quint32, TotalEntries> entries; // zeroed or left raw by the allocation
};

// make_unique value-initialises the block, so every entry starts at 0.
MemoryImage::MemoryImage(const DeviceProfile *profile)
    : m_block(std::make_unique<Block>())
    , m_profile(profile)
{
}

// The entries are left indeterminate; blankFor() fills them before anyone reads them.
MemoryImage::MemoryImage(const DeviceProfile *profile, Uninitialized)
    : m_block(std::make_unique_for_overwrite<Block>())
    , m_profile(profile)
{
}

MemoryImage MemoryImage::blankFor(const DeviceProfile *profile)
{
    MemoryImage image(profile, Uninitialized{});
    image.blank();
    return image;
}

// Only the contents and the clipped count change hands; each image keeps its own profile.
void MemoryImage::swapContents(MemoryImage &other) noexcept
{
    std::swap(m_block, other.m_block);
    std::swap(m_clipped, other.m_clipped);
}

MemoryImage::MemoryImage(const MemoryImage &other)
    : m_block(std::make_unique<Block>(*other.m_block))
    , m_profile(other.m_profile)
    , m_clipped(other.m_clipped)
{
}

MemoryImage &MemoryImage::operator=(const MemoryImage &other)
{
    if (this != &other) {
        *m_block = *other.m_block;
        m_profile = other.m_profile;
        m_clipped = other.m_clipped;
    }
    return *this;
}

MemoryImage::~MemoryImage() = default;

void MemoryImage::blank()
{
    // Without a profile, the values come from a default-constructed DeviceProfile.
    const DeviceProfile fallback;
    const DeviceProfile &profile = m_profile ? *m_profile : fallback;
    // Blanking also resets the count of writes that fell outside the image.
    m_clipped = 0;

    std::fill_n(program(), ProgramWords, profile.blankValue);
    std::fill_n(eeprom(), EepromBytes, 0xFFu);
    // Slots that no configuration word covers are blank too, so nothing of an earlier import
    // survives a blank.
    std::fill_n(config(), ConfigSlots, 0xFFFFFFFFu);
    // Slots as wide as the family's configuration words, as the HEX import fills them: a
    // 32-bit slot holds one word, a 16-bit slot one byte-wide word per address.
    const quint32 slotBytes = familyTraits(profile.family).configWordBytes;
    for (const ConfigWord &word : profile.configWords) {
        const quint32 offset = word.address - profile.startConfig;
        const quint32 slot = offset / slotBytes;
        // Bits that are not implemented stay 0 in the default.
        const quint32 value = word.defaultValue & word.implementedBits;
        const quint32 current = configSlot(slot);
        if (slotBytes == 4) {
            setConfigSlot(slot, value);
        } else {
            // For a 16-bit slot, a word at startConfig + 3 gives offset 3, slot 1 and shift 8: the
            // default goes into bits 8 to 15 of slot 1, and the other byte is kept. A slot past
            // ConfigSlots is refused and counted as clipped.
            const quint32 shift = 8 * (offset % slotBytes);
            setConfigSlot(slot, (current & ~(0xFFu << shift)) | (value << shift));
        }
    }
}

bool MemoryImage::hasProgramData() const
{
    // With no profile or an empty flash range, there is nothing to look at.
    if (!m_profile || m_profile->endFlash <= m_profile->startFlash)
        return false;
    const DeviceProfile &p = *m_profile;
    const quint32 first = p.wordIndex(p.startFlash);
    // The last word is clamped to the image; if the first word lies past the image, the loop does
    // not run.
    const quint32 last = qMin(p.wordIndex(p.endFlash - 1), quint32(ProgramWords - 1));
    const quint32 blankWord = p.blankValue;
    // What lies in the bootloader's region is never written: it is no program data.
    const MemoryRange guarded = p.protectedRegion();
    // An empty region gives first 1 and last 0, which no index satisfies.
    const quint32 guardFirst = guarded.isEmpty() ? 1 : p.wordIndex(guarded.start);
    const quint32 guardLast = guarded.isEmpty() ? 0 : p.wordIndex(guarded.end - 1);
    for (quint32 i = qMin(first, quint32(ProgramWords)); i <= last; ++i) {
        if (i >= guardFirst && i <= guardLast) {
            // The loop's ++i then resumes right after the protected region.
            i = guardLast;
            continue;
        }
        // A word counts as blank when it has every bit of blankValue set. With blankValue 0x3FFF,
        // 0xFFFF is blank and 0x3FFE is data.
        if ((program()[i] & blankWord) != blankWord)
            return true;
    }
    return false;
}

void MemoryImage::copyProgramFrom(const MemoryImage &other)
{
    // Only program words are copied; EEPROM, configuration and the clipped count stay as they are.
    std::copy_n(other.program(), ProgramWords, program());
}

quint32 *MemoryImage::program() { return m_block->entries.data(); }
const quint32 *MemoryImage::program() const { return m_block->entries.data(); }
quint32 *MemoryImage::eeprom() { return m_block->entries.data() + EepromOffset; }
const quint32 *MemoryImage::eeprom() const { return m_block->entries.data() + EepromOffset; }
quint32 *MemoryImage::config() { return m_block->entries.data() + ConfigOffset; }
const quint32 *MemoryImage::config() const { return m_block->entries.data() + ConfigOffset; }

quint32 MemoryImage::programWord(quint32 index) const
{
    // Reads past the image return the erased value instead of failing.
    if (index >= quint32(ProgramWords))
        return m_profile ? m_profile->blankValue : 0xFFFFFFFF;
    return program()[index];
}

bool MemoryImage::setProgramWord(quint32 index, quint32 value)
{
    if (index >= quint32(ProgramWords)) {
        // A write past the image is refused and counted; importers read the count to report
        // clipped bytes.
        ++m_clipped;
        return false;
    }
    program()[index] = value;
    return true;
}

quint32 MemoryImage::eepromByte(quint32 index) const
{
    return index < quint32(EepromBytes) ? eeprom()[index] : 0xFF;
}

bool MemoryImage::setEepromByte(quint32 index, quint32 value)
{
    if (index >= quint32(EepromBytes)) {
        ++m_clipped;
        return false;
    }
    eeprom()[index] = value;
    return true;
}

quint32 MemoryImage::configSlot(quint32 index) const
{
    return index < quint32(ConfigSlots) ? config()[index] : 0xFFFFFFFF;
}

bool MemoryImage::setConfigSlot(quint32 index, quint32 value)
{
    if (index >= quint32(ConfigSlots)) {
        ++m_clipped;
        return false;
    }
    config()[index] = value;
    return true;
}
