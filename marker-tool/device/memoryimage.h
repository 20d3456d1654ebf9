#pragma once

#include <QtGlobal>

#include <array>
#include <memory>

class DeviceProfile;

// A complete picture of the target's memory, laid out for one DeviceProfile: one contiguous
// block of program words, EEPROM bytes and configuration slots. Copied whole by value.
// Element access is bounds-checked: reads past the block give the blank value and writes past
// it are dropped (and counted), so a profile larger than the image never writes out of bounds.
class MemoryImage
{
public:
    static constexpr int ProgramWords = 131072;
    static constexpr int EepromBytes = 1024;
    static constexpr int ConfigSlots = 16;

    explicit MemoryImage(const DeviceProfile *profile = nullptr);
    // A blanked image for the profile, made without first zeroing every entry.
    static MemoryImage blankFor(const DeviceProfile *profile);
    MemoryImage(const MemoryImage &other);
    MemoryImage &operator=(const MemoryImage &other);
    ~MemoryImage();

    void setProfile(const DeviceProfile *profile) { m_profile = profile; }
    const DeviceProfile *profile() const { return m_profile; }

    // Program words := blank value, EEPROM := 0xFF, configuration slots := database defaults.
    void blank();
    void copyProgramFrom(const MemoryImage &other);
    // Exchanges all entries and clipped counts with other in constant time; the profile
    // references stay where they are.
    void swapContents(MemoryImage &other) noexcept;

    // Raw arrays for loops that have checked their bounds against the counts above.
    quint32 *program();
    const quint32 *program() const;
    quint32 *eeprom();
    const quint32 *eeprom() const;
    quint32 *config();
    const quint32 *config() const;

    // Checked element access by index.
    quint32 programWord(quint32 index) const;
    bool setProgramWord(quint32 index, quint32 value);
    quint32 eepromByte(quint32 index) const;
    bool setEepromByte(quint32 index, quint32 value);
    quint32 configSlot(quint32 index) const;
    bool setConfigSlot(quint32 index, quint32 value);

    // Some program word in [startFlash, endFlash) outside the bootloader's region (never
    // written) is not blank: the image has firmware to write. False without a profile.
    bool hasProgramData() const;

    // Writes that fell outside the block since the last blank() (for reporting clipped data).
    quint64 clippedWrites() const { return m_clipped; }

private:
    struct Uninitialized {};
    MemoryImage(const DeviceProfile *profile, Uninitialized);

    struct Block;
    std::unique_ptr<Block> m_block;
    const DeviceProfile *m_profile = nullptr;
    quint64 m_clipped = 0;
};
