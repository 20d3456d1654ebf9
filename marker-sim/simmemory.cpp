/*
 * Holds the simulated target's memories as arrays. Program memory is kept as one word per index;
 * EEPROM, configuration and user bytes are byte arrays that start erased. Reads map a flash-space
 * address to a program word, a user or configuration byte, or the device-id bytes. Writes and
 * erases skip every address in the bootloader region, and countRequest tallies requests that hit
 * the region or only its erase blocks. On devices with an erase command, per-word flags count
 * words programmed again without an erase. Each change calls touch().
 */
#include "simmemory.h"

#include "simlog.h"

namespace {
// A description with absurd ranges must not make the simulator allocate gigabytes.
constexpr quint32 MaxProgramWords = 1u << 22;
constexpr quint32 MaxByteSpace = 1u << 20;

QByteArray erasedBytes(const MemoryRange &range)
{
    // A range larger than the cap gets a shorter array. Readers check offsets against the array's
    // size, so addresses past it read as 0xFF and writes there are dropped.
    return QByteArray(int(qMin(range.size(), MaxByteSpace)), char(0xFF));
}
} // namespace

SimMemory::SimMemory(const SimDevice &device)
    : m_device(device)
    , m_bootloaderBlocks(device.bootloaderBlocks())
{
    eraseAll();
}

void SimMemory::eraseAll()
{
    // Words per range: flash size divided by address units per word, capped at 4M words.
    const quint32 words = qMin(m_device.flash.size() / m_device.addressesPerWord(), MaxProgramWords);
    m_program = QList<quint32>(qsizetype(words), m_device.blankValue());
    m_programmed = QList<bool>(qsizetype(words), false);
    m_eeprom = erasedBytes(m_device.eeprom);
    m_config = erasedBytes(m_device.config);
    m_user = erasedBytes(m_device.user);
    touch();
}

qint64 SimMemory::programIndex(quint32 address) const
{
    if (!m_device.flash.contains(address))
        return -1;
    const quint32 index = (address - m_device.flash.start) / m_device.addressesPerWord();
    // An address inside flash but past a capped array also gives -1.
    return index < quint32(m_program.size()) ? qint64(index) : -1;
}

quint32 SimMemory::programWord(quint32 index) const
{
    return index < quint32(m_program.size()) ? m_program[index] : m_device.blankValue();
}

void SimMemory::setProgramWord(quint32 index, quint32 value)
{
    if (index < quint32(m_program.size())) {
        // The value is cut to the bits a word can hold. The flag marks a word as programmed only
        // when it differs from blank.
        m_program[index] = value & m_device.blankValue();
        m_programmed[index] = m_program[index] != m_device.blankValue();
        touch();
    }
}

quint8 SimMemory::flashSpaceByte(quint32 address) const
{
    const qint64 index = programIndex(address);
    if (index >= 0) {
        // Words are little-endian by address. For example, with 2 units per word, address
        // flash.start+5 is index 2, offset 1, bits 8-15.
        const quint32 offset = (address - m_device.flash.start) % m_device.addressesPerWord();
        return quint8((m_program[index] >> (8 * offset)) & 0xFF);
    }
    if (m_device.user.contains(address) && address - m_device.user.start < quint32(m_user.size()))
        return quint8(m_user[address - m_device.user.start]);
    if (m_device.config.contains(address) && address - m_device.config.start < quint32(m_config.size()))
        return quint8(m_config[address - m_device.config.start]);
    // The id bytes come last, after every other area, and are rebuilt on each call.
    const QByteArray id = m_device.deviceIdBytes();
    const quint32 idAddress = m_device.deviceIdAddress();
    if (address >= idAddress && address - idAddress < quint32(id.size()))
        return quint8(id[address - idAddress]);
    return 0xFF;
}

QByteArray SimMemory::flashSpaceWord(quint32 address) const
{
    const quint32 bytes = m_device.wireBytesPerWord();
    const quint32 idAddress = m_device.deviceIdAddress();
    const QByteArray id = m_device.deviceIdBytes();
    const quint32 idWords = quint32(id.size()) / bytes;
    // Id words are served whole. For example, with 2 units and 2 wire bytes per word, idAddress+2
    // is word 1, so mid(2, 2).
    if (address >= idAddress && (address - idAddress) / m_device.addressesPerWord() < idWords)
        return id.mid(qsizetype((address - idAddress) / m_device.addressesPerWord() * bytes), bytes);

    quint32 word = m_device.blankValue();
    const qint64 index = programIndex(address);
    if (index >= 0)
        word = m_program[index];
    else if (m_device.config.contains(address) && address - m_device.config.start < quint32(m_config.size()))
        word = quint8(m_config[address - m_device.config.start]);
    QByteArray out;
    for (quint32 i = 0; i < bytes; ++i)
        out.append(char((word >> (8 * i)) & 0xFF));
    return out;
}

quint32 SimMemory::storeWord(quint32 index, quint32 value)
{
    // Devices without an erase command erase as part of every write.
    const quint32 blank = m_device.blankValue();
    // With an erase command, a write can only clear bits, so an unerased word ANDs old and new.
    // Without one, the value replaces the word. The index is not checked, so callers pass one from
    // programIndex.
    m_program[index] = m_device.hasEraseCommand() ? (m_program[index] & value & blank) : (value & blank);
    return m_program[index];
}

bool SimMemory::overlapsBootloaderBlocks(quint32 start, quint64 end) const
{
    return start < m_bootloaderBlocks.end && m_bootloaderBlocks.start < end;
}

bool SimMemory::countRequest(bool touched, bool hit)
{
    if (touched || hit)
        ++m_bootloaderTouches;
    if (hit)
        ++m_bootloaderHits;
    // True means the request was carried out. A hit counts as both a touch and a hit; a touch
    // alone only as a touch.
    return !hit;
}

bool SimMemory::eraseBlock(quint32 blockAddress)
{
    const quint64 end = quint64(blockAddress) + m_device.eraseBlockSize;
    // The loop still blanks the block's words outside the region, so a hitting erase is partly
    // carried out and reported as refused.
    const bool hitsBootloader = blockAddress < m_device.bootloader.end && m_device.bootloader.start < end;
    for (quint64 a = blockAddress; a < end; a += m_device.addressesPerWord()) {
        const qint64 index = programIndex(quint32(a));
        if (index >= 0 && !inBootloader(quint32(a))) {
            m_program[index] = m_device.blankValue();
            setErased(quint32(index));
        }
    }
    touch();
    return countRequest(overlapsBootloaderBlocks(blockAddress, end), hitsBootloader);
}

void SimMemory::noteProgrammed(const QList<quint32> &indices, const QList<bool> &withData)
{
    // These devices erase on every write, so reprogramming needs no tracking.
    if (!m_device.hasEraseCommand())
        return;
    for (qsizetype i = 0; i < indices.size(); ++i) {
        // Counting runs against the flags from before this request, and the flags change after. A
        // word written with only blank bits never sets its flag.
        if (withData[i] && m_programmed[indices[i]])
            ++m_programmedWithoutErase;
    }
    for (qsizetype i = 0; i < indices.size(); ++i)
        m_programmed[indices[i]] = m_programmed[indices[i]] || withData[i];
}

bool SimMemory::programBytes(quint32 address, const QByteArray &bytes)
{
    QList<quint32> indices;
    QList<bool> withData;
    bool hit = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint32 a = address + quint32(i);
        if (inBootloader(a)) {
            hit = true;
            continue;
        }
        const quint8 value = quint8(bytes[i]);
        const qint64 index = programIndex(a);
        if (index >= 0) {
            const quint32 shift = 8 * ((a - m_device.flash.start) % m_device.addressesPerWord());
            // Programming clears bits of this byte only; the word's other byte keeps its value.
            m_program[index] &= (quint32(value) << shift) | ~(0xFFu << shift);
            // An erased byte (0xFF within the word's mask) carries no data.
            const bool data = (quint32(value) << shift & m_device.blankValue())
                              != (0xFFu << shift & m_device.blankValue());
            // Consecutive bytes of one word merge into a single entry, so noteProgrammed sees each
            // word once.
            if (indices.isEmpty() || indices.last() != quint32(index)) {
                indices.append(quint32(index));
                withData.append(data);
            } else {
                withData.last() = withData.last() || data;
            }
        } else if (m_device.user.contains(a) && a - m_device.user.start < quint32(m_user.size())) {
            // User bytes also only lose bits, and are not tracked as programmed.
            m_user[a - m_device.user.start] = char(quint8(m_user[a - m_device.user.start]) & value);
        } else {
            qCDebug(lcSim) << "write to unmapped flash address" << Qt::hex << a << "ignored";
        }
    }
    noteProgrammed(indices, withData);
    touch();
    // The request spans [address, address + size) in address units, the same units as the block
    // range.
    return countRequest(overlapsBootloaderBlocks(address, quint64(address) + quint64(bytes.size())), hit);
}

bool SimMemory::programWords(quint32 address, const QList<quint32> &words)
{
    const quint32 step = m_device.addressesPerWord();
    QList<quint32> indices;
    QList<bool> withData;
    bool hit = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const quint32 a = address + quint32(i) * step;
        if (inBootloader(a)) {
            hit = true;
            continue;
        }
        const qint64 index = programIndex(a);
        if (index >= 0) {
            storeWord(quint32(index), words[i]);
            indices.append(quint32(index));
            withData.append((words[i] & m_device.blankValue()) != m_device.blankValue());
        } else
            qCDebug(lcSim) << "write to unmapped flash address" << Qt::hex << a << "ignored";
    }
    noteProgrammed(indices, withData);
    touch();
    // The span is measured in address units, step per word.
    return countRequest(overlapsBootloaderBlocks(address, quint64(address) + quint64(words.size()) * step), hit);
}

// Unlike eraseBlock, it counts nothing and blanks every word outside the bootloader region.
void SimMemory::eraseApplication()
{
    for (quint32 i = 0; i < quint32(m_program.size()); ++i) {
        if (!inBootloader(m_device.flash.start + i * m_device.addressesPerWord())) {
            m_program[i] = m_device.blankValue();
            setErased(i);
        }
    }
    touch();
}
