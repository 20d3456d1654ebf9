#include "shippedcontents.h"

#include "simmemory.h"

#include <utility>

namespace {

// Stand-in instruction words: any non-blank, reproducible sequence will do.
class PseudoCode
{
public:
    explicit PseudoCode(quint32 seed) : m_state(seed) {}
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    quint32 m_state;
};

constexpr quint32 FirmwareEnd = 0xA000; // bytes of program memory the firmware occupies

void fillProgram(SimMemory &memory)
{
    const SimDevice &d = memory.device();
    const quint32 step = d.addressesPerWord();
    PseudoCode firmware(0x7E55A11Du);
    PseudoCode loader(0xB007B007u);
    for (quint32 a = d.flash.start; a < d.flash.end; a += step) {
        const qint64 index = memory.programIndex(a);
        if (index < 0)
            break;
        if (d.bootloader.contains(a))
            memory.setProgramWord(quint32(index), loader.next());
        else if (a - d.flash.start < FirmwareEnd / d.traits().bytesPerAddress)
            memory.setProgramWord(quint32(index), firmware.next());
    }

    // The Family16 form of a remapped reset vector: address 0 enters the bootloader, and the
    // firmware's own two start words sit just below it.
    if (d.family == DeviceFamily::Family16 && d.bootloader.start >= 4 && d.flash.start == 0) {
        const quint32 target = (d.bootloader.start + 2) / d.bytesPerWordFlash;
        memory.setProgramWord(0, 0xEF00 | (target & 0xFF));
        memory.setProgramWord(1, 0xF000 | ((target >> 8) & 0xFFFF));
        const quint32 below = (d.bootloader.start - 4) / 2;
        const quint32 firmwareStart = 0x40 / 2;
        memory.setProgramWord(below, 0xEF00 | (firmwareStart & 0xFF));
        memory.setProgramWord(below + 1, 0xF000 | ((firmwareStart >> 8) & 0xFFFF));
    }
}

void fillSettings(QByteArray &eeprom)
{
    // One configuration's initial values, entries 1-16 of each block.
    const quint8 config[16] = {0, 1, 150, 150, 8, 150, 4, 6, 0, 4, 90, 8, 3, 3, 5, 10};
    for (int n = 0; n < 3; ++n) {
        for (int k = 0; k < 16; ++k)
            eeprom[1 + 16 * n + k] = char(config[k]);
        eeprom[1 + 16 * n] = char(n); // firing modes: semi-auto, ramping, burst
    }
    const std::pair<int, quint8> system[] = {
        {49, 7},  {67, 10}, {50, 1}, {51, 0}, {52, 1}, {53, 50}, {54, 10}, {55, 10}, {56, 0},
        {57, 3},  {58, 0},  {59, 1}, {60, 1}, {61, 1}, {63, 0},  {66, 0},  {153, 1},
    };
    for (const auto &[entry, value] : system)
        eeprom[entry] = char(value);
    eeprom[220] = char(1);
    eeprom[221] = char(0);
    eeprom[222] = char(3);
}

void fillBootScreen(QByteArray &eeprom)
{
    // 32 x 128 pixels, one bit each: a frame round a checker pattern.
    for (int k = 0; k < 512; ++k) {
        const bool edge = k < 16 || k >= 496 || k % 16 == 0 || k % 16 == 15;
        eeprom[512 + k] = char(edge ? 0xFF : ((k / 16) % 2 ? 0xAA : 0x55));
    }
}

} // namespace

void fillAsShipped(SimMemory &memory)
{
    memory.eraseAll();
    fillProgram(memory);
    if (memory.eeprom().size() >= 1024) {
        fillSettings(memory.eeprom());
        fillBootScreen(memory.eeprom());
    }
    const QByteArray &fuses = memory.device().configDefaults;
    for (int i = 0; i < memory.config().size() && i < fuses.size(); ++i)
        memory.config()[i] = fuses[i];
    memory.touch();
}
