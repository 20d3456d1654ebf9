#include "simstatefile.h"

#include "simmemory.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

namespace {

quint32 fileBytesPerAddress(int family)
{
    // A HEX file gives each program word its file bytes (a 24-bit word takes four); otherwise
    // one address unit takes its own bytes.
    const FamilyTraits &t = familyTraits(family);
    return t.fileBytesPerWord ? t.fileBytesPerWord / t.addressesPerWord : t.bytesPerAddress;
}

quint32 fileBytesPerWord(const SimDevice &d)
{
    return d.addressesPerWord() * fileBytesPerAddress(d.family);
}

// Sparse picture of the file: byte per file address.
using FileBytes = QMap<quint32, quint8>;

void collectProgram(const SimMemory &memory, FileBytes &out)
{
    const SimDevice &d = memory.device();
    const quint32 perWord = fileBytesPerWord(d);
    const quint32 base = d.flash.start * fileBytesPerAddress(d.family);
    for (quint32 i = 0; i < memory.programWordCount(); ++i) {
        const quint32 word = memory.programWord(i);
        for (quint32 b = 0; b < perWord; ++b)
            out.insert(base + i * perWord + b, b < d.wireBytesPerWord() ? quint8(word >> (8 * b)) : 0);
    }
}

void collectBytes(const SimDevice &d, const MemoryRange &range, const QByteArray &bytes, FileBytes &out)
{
    const quint32 f = fileBytesPerAddress(d.family);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out.insert((range.start + quint32(i)) * f, quint8(bytes[i]));
}

QString record(quint8 type, quint16 address, const QByteArray &data)
{
    quint32 sum = quint32(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (char c : data)
        sum += quint8(c);
    return QStringLiteral(":%1%2%3%4%5")
        .arg(data.size(), 2, 16, QLatin1Char('0'))
        .arg(address, 4, 16, QLatin1Char('0'))
        .arg(type, 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(data.toHex()))
        .arg(quint8(-sum), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

bool saveSimState(const SimMemory &memory, const QString &path, QString *error)
{
    const SimDevice &d = memory.device();
    FileBytes bytes;
    collectProgram(memory, bytes);
    collectBytes(d, d.eeprom, memory.eeprom(), bytes);
    collectBytes(d, d.config, memory.config(), bytes);
    collectBytes(d, d.user, memory.user(), bytes);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    const quint32 programBase = d.flash.start * fileBytesPerAddress(d.family);
    const quint32 programEnd = programBase + memory.programWordCount() * fileBytesPerWord(d);
    quint32 upper = 0;
    for (auto it = bytes.cbegin(); it != bytes.cend();) {
        // Rows of 16 bytes at 16-aligned addresses, contiguous only.
        const quint32 rowStart = it.key() & ~0xFu;
        QByteArray row;
        const quint32 first = it.key();
        quint32 next = first;
        while (it != bytes.cend() && it.key() == next && (it.key() & ~0xFu) == rowStart) {
            row.append(char(it.value()));
            ++it;
            ++next;
        }
        if (first >= programBase && first < programEnd) {
            // Blank flash rows read back as blank anyway.
            QByteArray blank;
            for (quint32 a = first; a < next; ++a) {
                const quint32 b = (a - programBase) % fileBytesPerWord(d);
                blank.append(b < d.wireBytesPerWord() ? char(quint8(d.blankValue() >> (8 * b))) : char(0));
            }
            if (row == blank)
                continue;
        }
        if ((first >> 16) != upper) {
            upper = first >> 16;
            out << record(0x04, 0, QByteArray().append(char(upper >> 8)).append(char(upper & 0xFF))) << '\n';
        }
        out << record(0x00, quint16(first & 0xFFFF), row) << '\n';
    }
    out << record(0x01, 0, {}) << '\n';
    out.flush();
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool loadSimState(SimMemory &memory, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    FileBytes bytes;
    quint32 base = 0;
    int lineNumber = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (!line.startsWith(QLatin1Char(':')))
            continue;
        const QByteArray raw = QByteArray::fromHex(line.mid(1).toLatin1());
        quint8 sum = 0;
        for (char c : raw)
            sum += quint8(c);
        if (raw.size() < 5 || (line.size() - 1) % 2 != 0 || raw.size() != 5 + quint8(raw[0]) || sum != 0) {
            *error = QStringLiteral("%1, line %2: malformed record or bad checksum").arg(path).arg(lineNumber);
            return false;
        }
        const quint8 type = quint8(raw[3]);
        const quint32 offset = (quint32(quint8(raw[1])) << 8) | quint8(raw[2]);
        if (type == 0x00) {
            for (int i = 0; i < quint8(raw[0]); ++i)
                bytes.insert(base + offset + quint32(i), quint8(raw[4 + i]));
        } else if (type == 0x01) {
            break;
        } else if (type == 0x04 && raw.size() == 7) {
            base = ((quint32(quint8(raw[4])) << 8) | quint8(raw[5])) << 16;
        } else if (type == 0x02 && raw.size() == 7) {
            base = ((quint32(quint8(raw[4])) << 8) | quint8(raw[5])) << 4;
        }
    }

    const SimDevice &d = memory.device();
    const quint32 f = fileBytesPerAddress(d.family);
    const quint32 perWord = fileBytesPerWord(d);
    const quint32 programBase = d.flash.start * f;
    memory.eraseAll();
    auto putByte = [&](const MemoryRange &range, QByteArray &target, quint32 fileAddress, quint8 value) {
        if (fileAddress % f != 0)
            return false;
        const quint32 a = fileAddress / f;
        if (!range.contains(a) || a - range.start >= quint32(target.size()))
            return false;
        target[a - range.start] = char(value);
        return true;
    };
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
        const quint32 fa = it.key();
        if (fa >= programBase && (fa - programBase) / perWord < memory.programWordCount()) {
            const quint32 index = (fa - programBase) / perWord;
            const quint32 b = (fa - programBase) % perWord;
            if (b < d.wireBytesPerWord()) {
                const quint32 word = memory.programWord(index) & ~(0xFFu << (8 * b));
                memory.setProgramWord(index, word | (quint32(it.value()) << (8 * b)));
            }
            continue;
        }
        putByte(d.eeprom, memory.eeprom(), fa, it.value()) || putByte(d.config, memory.config(), fa, it.value())
            || putByte(d.user, memory.user(), fa, it.value());
    }
    memory.touch();
    return true;
}
