#include "imagehexfile.h"

#include "deviceprofile.h"
#include "familytraits.h"
#include "memoryimage.h"

#include <QSaveFile>

namespace {

quint32 fileBytesPerAddress(int family)
{
    const FamilyTraits &t = familyTraits(family);
    return t.fileBytesPerWord ? t.fileBytesPerWord / t.addressesPerWord : t.bytesPerAddress;
}

QByteArray record(quint8 type, quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (const char b : std::as_const(bytes))
        sum += quint8(b);
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + '\n';
}

// Writes one contiguous run of bytes starting at a file address.
class RecordWriter
{
public:
    explicit RecordWriter(QByteArray &out) : m_out(out) {}

    void run(quint32 fileAddress, const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const quint32 address = fileAddress + quint32(at);
            if (qint64(address >> 16) != m_upper) {
                m_upper = address >> 16;
                QByteArray upper;
                upper.append(char(m_upper >> 8));
                upper.append(char(m_upper & 0xFF));
                m_out += record(0x04, 0, upper);
            }
            // Rows at 16-byte boundaries, never across a 64 KiB boundary.
            const qsizetype count = std::min<qsizetype>(16 - (address & 0xF), bytes.size() - at);
            m_out += record(0x00, quint16(address & 0xFFFF), bytes.mid(at, count));
            at += count;
        }
    }

    // Bytes of consecutive device addresses, each at (address x spacing).
    void spaced(quint32 fileAddress, const QByteArray &bytes, quint32 spacing)
    {
        if (spacing == 1) {
            run(fileAddress, bytes);
            return;
        }
        for (qsizetype i = 0; i < bytes.size(); ++i)
            run(fileAddress + quint32(i) * spacing, bytes.mid(i, 1));
    }

private:
    QByteArray &m_out;
    qint64 m_upper = -1;
};

QByteArray programBytes(const MemoryImage &image, const DeviceProfile &p)
{
    const FamilyTraits &t = familyTraits(p.family);
    const quint32 perWord = t.addressesPerWord * fileBytesPerAddress(p.family);
    QByteArray bytes;
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        const quint32 word = image.programWord(p.wordIndex(a));
        for (quint32 b = 0; b < perWord; ++b)
            bytes.append(b < t.wireBytesPerWord ? char(quint8(word >> (8 * b))) : char(0));
    }
    return bytes;
}

QByteArray configBytes(const MemoryImage &image, const DeviceProfile &p)
{
    QByteArray bytes;
    for (quint32 offset = 0; offset < p.endConfig - p.startConfig; ++offset) {
        const quint32 slot = image.configSlot(offset / 2);
        bytes.append(char(quint8(offset % 2 ? slot >> 8 : slot)));
    }
    return bytes;
}

QByteArray eepromBytes(const MemoryImage &image, const DeviceProfile &p)
{
    QByteArray bytes;
    for (quint32 i = 0; i < p.endEeprom - p.startEeprom; ++i)
        bytes.append(char(quint8(image.eepromByte(i))));
    return bytes;
}

} // namespace

QByteArray ImageHexFile::text(const MemoryImage &image, Parts parts)
{
    QByteArray out;
    const DeviceProfile *profile = image.profile();
    if (!profile)
        return record(0x01, 0, {});
    const DeviceProfile &p = *profile;
    const quint32 f = fileBytesPerAddress(p.family);
    RecordWriter writer(out);
    if (parts.program && p.endFlash > p.startFlash)
        writer.run(p.startFlash * f, programBytes(image, p));
    if (parts.config && p.configSeparate() && !familyTraits(p.family).configInProgramMemory)
        writer.spaced(p.startConfig * f, configBytes(image, p), f);
    if (parts.eeprom && p.hasEeprom())
        writer.spaced(p.startEeprom * f, eepromBytes(image, p), f);
    out += record(0x01, 0, {});
    return out;
}

bool ImageHexFile::write(const QString &path, const MemoryImage &image, Parts parts,
                         QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = text(image, parts);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
