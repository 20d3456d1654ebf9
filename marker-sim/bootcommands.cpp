// The bootloader's commands: what each request does to the memory and what it answers.
#include "bootengine.h"

#include "crc16.h"
#include "simlog.h"
#include "simmemory.h"

namespace {
// Reads p[at] to p[at + 3], least significant byte first; the caller must have checked that p is
// long enough.
quint32 le32(const QByteArray &p, int at)
{
    return quint32(quint8(p[at])) | quint32(quint8(p[at + 1])) << 8 | quint32(quint8(p[at + 2])) << 16
        | quint32(quint8(p[at + 3])) << 24;
}

quint32 le16(const QByteArray &p, int at)
{
    return quint32(quint8(p[at])) | quint32(quint8(p[at + 1])) << 8;
}

// An acknowledgement: the tool only needs a reply with a valid CRC.
QByteArray ack(quint8 command)
{
    return QByteArray(1, char(command));
}
} // namespace

// Decodes one request whose CRC has already been checked and stripped, acts on the memory, and
// fills reply. It returns false when no reply is to be sent. p[0] is read before any length check,
// which relies on endOfFrame passing only requests of at least one byte.
bool BootEngine::execute(const QByteArray &p, QByteArray *reply, bool *withCrc)
{
    const SimDevice &device = m_memory.device();
    const quint8 command = quint8(p[0]);
    // Minimum request length for command bytes 0 to 7. For example, command 3 needs 6 bytes, so a
    // 5-byte request is refused without a reply.
    static const int headerLength[] = {1, 7, 7, 6, 6, 7, 7, 6};
    // Of the command bytes 8 and above, only BulkErase is understood, and it needs just its
    // command byte; a needed length of 0 marks the request as unknown.
    const int needed = command < 8 ? headerLength[command] : (command == BulkErase ? 1 : 0);
    if (needed == 0 || p.size() < needed) {
        ++m_stats.unknownCommands;
        qCWarning(lcSim) << "request" << p.toHex(' ').left(40) << "not understood; no reply";
        return false;
    }
    // The address is decoded only when bytes 1 to 4 exist, so a one-byte BulkErase never reads
    // past its end.
    const quint32 address = p.size() >= 5 ? le32(p, 1) : 0;
    switch (command) {
    case ReadBootloaderInfo:
        *reply = device.bootInfoPayload();
        return true;
    case ReadFlash:
        *reply = readFlash(flashAddress(address), le16(p, 5));
        return true;
    case ReadFlashCrc:
        *withCrc = false;
        return answerFlashCrc(flashAddress(address), le16(p, 5), reply);
    case EraseFlash:
        if (!device.hasEraseCommand()) {
            ++m_stats.unknownCommands;
            return false;
        }
        // Byte 5 is the number of blocks, counted downward from the address.
        eraseFlash(address, quint8(p[5]));
        *reply = ack(command);
        return true;
    case WriteFlash:
        // Some families pad the header so that the data starts word-aligned.
        writeFlash(address, quint8(p[5]), p.mid(6 + device.traits().writePaddingBytes));
        *reply = ack(command);
        return true;
    case ReadEeprom:
        *reply = readEeprom(address, le16(p, 5));
        return true;
    case WriteEeprom:
        // The length is taken from bytes 5 and 6. mid() returns fewer bytes when the request is
        // shorter, and writeEeprom writes only the bytes it receives.
        writeEeprom(address, p.mid(7, int(le16(p, 5))));
        *reply = ack(command);
        return true;
    case WriteConfig:
        // A one-byte length is taken from byte 5, and the data follows from byte 6.
        writeConfig(address, p.mid(6, quint8(p[5])));
        *reply = ack(command);
        return true;
    case BulkErase:
        eraseApplication();
        *reply = ack(command);
        return true;
    }
    // A command that passes the length check but has no case here gets no reply.
    return false;
}

// Returns the wire address as it is when the family has no alias, when the address is the device
// ID address, or when it lies inside flash. Otherwise it clears the alias bits. For example, with
// an alias of 0x800000, 0x800100 becomes 0x000100.
quint32 BootEngine::flashAddress(quint32 wireAddress) const
{
    // Some families read program memory through an alias (an address bit set); strip it unless
    // the memory really lives up there.
    const SimDevice &device = m_memory.device();
    const quint32 alias = device.traits().readAddressAlias;
    if (alias == 0 || wireAddress == device.deviceIdAddress() || device.flash.contains(wireAddress))
        return wireAddress;
    return wireAddress & ~alias;
}

QByteArray BootEngine::readFlash(quint32 address, quint32 count) const
{
    const SimDevice &device = m_memory.device();
    QByteArray out;
    if (!device.traits().readCountsWords) { // the count is of address units, a byte each
        out.reserve(count);
        for (quint32 i = 0; i < count; ++i)
            out.append(char(m_memory.flashSpaceByte(address + i)));
        return out;
    }
    // Otherwise the count is in words: word i is read at address + i * addressesPerWord. With 2
    // addresses per word, 3 words come from a, a+2 and a+4.
    out.reserve(count * device.wireBytesPerWord());
    for (quint32 i = 0; i < count; ++i)
        out.append(m_memory.flashSpaceWord(address + i * device.addressesPerWord()));
    return out;
}

// Reads blocks erase blocks of eraseBlockSize / addressesPerWord words each. Each word's low
// wireBytesPerWord bytes, masked by blankValue, feed one running CRC, and after each block that
// CRC is appended low byte first. The reply therefore holds 2 bytes per block, and each CRC covers
// everything from address up to the end of its block.
QByteArray BootEngine::readFlashCrc(quint32 address, quint32 blocks) const
{
    const SimDevice &device = m_memory.device();
    const quint32 step = device.addressesPerWord();
    const quint32 wordsPerBlock = device.eraseBlockSize / step;
    Crc16 crc; // one register across all blocks, as the verifier computes it
    QByteArray out;
    quint32 a = address;
    for (quint32 b = 0; b < blocks; ++b) {
        for (quint32 w = 0; w < wordsPerBlock; ++w, a += step) {
            const qint64 index = m_memory.programIndex(a);
            // Addresses that map to no program word count as blank.
            const quint32 word = (index >= 0 ? m_memory.programWord(quint32(index)) : device.blankValue())
                & device.blankValue();
            for (quint32 i = 0; i < device.wireBytesPerWord(); ++i)
                crc.update(quint8((word >> (8 * i)) & 0xFF));
        }
        out.append(char(crc.value() & 0xFF)).append(char(crc.value() >> 8));
    }
    return out;
}

// A request that starts on the erase-block grid is answered directly. Off the grid,
// m_faults.offGridCrc chooses the answer, and every such request is counted.
bool BootEngine::answerFlashCrc(quint32 address, quint32 blocks, QByteArray *reply)
{
    const quint32 size = qMax<quint32>(m_memory.device().eraseBlockSize, 1);
    // With blocks of 0x400, the address 0x0C10 gives an offset of 0x10.
    const quint32 offset = address % size;
    if (offset == 0) {
        *reply = readFlashCrc(address, blocks);
        return true;
    }
    ++m_stats.offGridCrcRequests;
    switch (m_faults.offGridCrc) {
    case SimFaults::OffGridCrc::Served:
        *reply = readFlashCrc(address, blocks);
        return true;
    case SimFaults::OffGridCrc::Silent:
        qCDebug(lcSim) << "CRC request at" << Qt::hex << address << "off the grid: no reply";
        return false;
    case SimFaults::OffGridCrc::Short:
        *reply = readFlashCrc(address, blocks);
        // Short drops the CRC of the last block, which is two bytes.
        reply->chop(2);
        return true;
    case SimFaults::OffGridCrc::FromBlockStart:
        *reply = readFlashCrc(address - offset, blocks);
        return true;
    }
    return false;
}

// The memory erases first. The stats then count every erase block that is not wholly inside the
// bootloader region, so flash of four blocks with the bootloader exactly in the top one counts
// three. A block that overlaps the bootloader only in part is still counted.
void BootEngine::eraseApplication()
{
    m_memory.eraseApplication();
    // Counted as the erase blocks that hold any word outside the bootloader.
    const SimDevice &device = m_memory.device();
    // A block size of zero is taken as 1, so the loop always advances.
    const quint64 size = qMax<quint32>(device.eraseBlockSize, 1);
    for (quint64 b = device.flash.start; b < device.flash.end; b += size) {
        if (!(device.bootloader.start <= b && b + size <= device.bootloader.end))
            ++m_stats.erasedBlocks;
    }
}

void BootEngine::eraseFlash(quint32 address, quint32 blocks)
{
    // The address names the highest block; the run goes downwards from there. A real
    // bootloader erases whole blocks only: an address off the grid is acknowledged and does
    // nothing, so a tool that ignores the mistake is caught by its verify.
    const quint32 size = qMax<quint32>(m_memory.device().eraseBlockSize, 1);
    if (address % size != 0) {
        ++m_stats.unalignedErases;
        qCWarning(lcSim) << "erase at" << Qt::hex << address << "is not on an erase block of" << size
                         << "; nothing erased";
        return;
    }
    // Blocks run downward from the address and stop before one would start below zero. Address
    // 0x0800 with blocks of 0x400 and a count of 5 erases only 0x0800, 0x0400 and 0x0000.
    for (quint32 i = 0; i < blocks; ++i) {
        if (quint64(i) * size > address)
            break;
        // Counted when the memory took it: a block reaching into the bootloader is refused.
        if (m_memory.eraseBlock(address - i * size))
            ++m_stats.erasedBlocks;
        else
            qCWarning(lcSim) << "erase of the bootloader's block at" << Qt::hex << (address - i * size)
                             << "refused";
    }
}

// Splits the first length bytes of the data into blockBytes pieces and maps each piece's start and
// end byte offsets to addresses. It counts the pieces whose address range does not overlap the
// bootloader's half-open range.
quint32 BootEngine::acceptedWriteBlocks(quint32 address, quint32 length, quint32 blockBytes) const
{
    // The memory refuses what reaches into the bootloader's region: such a block is not written
    // whole, so it does not count.
    const SimDevice &device = m_memory.device();
    const auto addressAt = [&](quint32 offset) {
        if (!device.traits().readCountsWords)
            return quint64(address) + offset;
        // With 3 wire bytes and 2 addresses per word, byte offset 6 maps to address + 4; the
        // offset of a partial word rounds down.
        return quint64(address) + offset / device.wireBytesPerWord() * device.addressesPerWord();
    };
    quint32 accepted = 0;
    for (quint32 at = 0; at < length; at += blockBytes) {
        const quint64 first = addressAt(at);
        const quint64 end = addressAt(qMin(length, at + blockBytes));
        if (!(first < device.bootloader.end && device.bootloader.start < end))
            ++accepted;
    }
    return accepted;
}

void BootEngine::writeFlash(quint32 address, quint32 blocks, const QByteArray &data)
{
    const SimDevice &device = m_memory.device();
    // A real bootloader writes what the block count says, whatever else came along.
    const quint32 counted = blocks * device.writeBlockBytes();
    const quint32 length = qMin(quint32(data.size()), counted);
    // At least 1, so the counting loop in acceptedWriteBlocks always advances.
    const quint32 blockBytes = qMax<quint32>(device.writeBlockBytes(), 1);
    // The stats are counted from the addresses before the write, independently of whether the
    // memory accepts it.
    m_stats.writtenBlocks += acceptedWriteBlocks(address, length, blockBytes);
    if (counted != quint32(data.size()))
        qCWarning(lcSim) << "write at" << Qt::hex << address << "carries" << Qt::dec << data.size()
                         << "bytes for" << blocks << "blocks of" << device.writeBlockBytes() << "; only"
                         << length << "written";
    bool intact = true;
    // Byte-addressed families write the bytes as they are. Word-addressed families pack each
    // wireBytesPerWord bytes into a word, low byte first (0x12 0x34 0x00 gives 0x003412), and a
    // trailing partial word is dropped.
    if (!device.traits().readCountsWords) {
        intact = m_memory.programBytes(address, data.left(length));
    } else {
        const quint32 bytesPerWord = device.wireBytesPerWord();
        QList<quint32> words;
        for (quint32 at = 0; at + bytesPerWord <= length; at += bytesPerWord) {
            quint32 word = 0;
            for (quint32 i = 0; i < bytesPerWord; ++i)
                word |= quint32(quint8(data[at + i])) << (8 * i);
            words.append(word);
        }
        intact = m_memory.programWords(address, words);
    }
    if (!intact)
        qCWarning(lcSim) << "write into the bootloader's region at" << Qt::hex << address << "refused";
}

// Each address outside the device's EEPROM range, or past the end of the memory's EEPROM buffer,
// reads as 0xFF.
QByteArray BootEngine::readEeprom(quint32 address, quint32 count) const
{
    const SimDevice &device = m_memory.device();
    QByteArray out;
    out.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const quint32 a = address + i;
        const bool mapped = device.eeprom.contains(a) && a - device.eeprom.start < quint32(m_memory.eeprom().size());
        out.append(mapped ? m_memory.eeprom()[a - device.eeprom.start] : char(0xFF));
    }
    return out;
}

void BootEngine::writeEeprom(quint32 address, const QByteArray &data)
{
    // The byte count, which endOfFrame turns into hold time, includes bytes that are later ignored
    // as out of range.
    m_stats.eepromBytesWritten += quint64(data.size());
    const SimDevice &device = m_memory.device();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const quint32 a = address + quint32(i);
        if (device.eeprom.contains(a) && a - device.eeprom.start < quint32(m_memory.eeprom().size()))
            m_memory.eeprom()[a - device.eeprom.start] = data[i];
        else
            qCWarning(lcSim) << "EEPROM write outside" << Qt::hex << a << "ignored";
    }
    // touch() runs once after the loop, even when every byte was ignored.
    m_memory.touch();
}

// Applies the same per-byte bounds rule as writeEeprom, but over the configuration range.
// Out-of-range bytes are logged and skipped, and nothing is added to the stats.
void BootEngine::writeConfig(quint32 address, const QByteArray &data)
{
    const SimDevice &device = m_memory.device();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const quint32 a = address + quint32(i);
        if (device.config.contains(a) && a - device.config.start < quint32(m_memory.config().size()))
            m_memory.config()[a - device.config.start] = data[i];
        else
            qCWarning(lcSim) << "configuration write outside" << Qt::hex << a << "ignored";
    }
    m_memory.touch();
}
