/*
 * Works out, from a firmware file's text alone, whether an update must refuse it and what memory
 * it would then hold. The text is first cut into lines the way text mode reads them. expectFromHex
 * hands those lines straight to a fresh HexRules. expectFromTff first checks the scrambled file's
 * own framing, unscrambles each record back into a plain HEX line, and then hands the rebuilt list
 * to the same HexRules. HexRules walks the records once and sorts data bytes into program, EEPROM
 * and configuration, then lays out program words and moves the reset jump; a refusal outranks an
 * open question, which outranks acceptance.
 */
#include "firmwareoracle.h"

#include "firmwarefile.h"

#include <QList>

namespace FileCampaign {

namespace {

using Verdict = FirmwareExpectation::Verdict;

// Lines as text mode reads them: split at LF, a CR before it dropped; no line after a final LF.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // Splitting "a\r\nb\n" gives a\r, b and an empty piece; the empty piece is dropped and the CR
    // chopped, leaving a and b. An empty text splits into one empty piece, so it is cleared to no
    // lines.
    if (!text.isEmpty() && text.endsWith('\n'))
        lines.removeLast();
    if (text.isEmpty())
        lines.clear();
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines;
}

bool hexPairs(const QByteArray &digits, QByteArray *bytes)
{
    // QByteArray::fromHex skips characters it does not know, so the digits are checked first; an
    // odd count or any other character means no whole record.
    if (digits.size() % 2 != 0)
        return false;
    for (char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    *bytes = QByteArray::fromHex(digits);
    return true;
}

class HexRules
{
public:
    HexRules()
    {
        // -1 marks a byte the file has not given, so a second record for that byte can be told
        // from a first.
        e.eeprom.fill(-1);
        e.config.fill(-1);
        m_program.assign(Board::FlashEnd, -1);
    }

    FirmwareExpectation read(const QList<QByteArray> &lines)
    {
        bool ended = false;
        // The loop also stops once a refusal is set, which matters where one is raised inside the
        // switch, whose break leaves only the switch.
        for (int i = 0; i < lines.size() && m_refusal.isEmpty(); ++i) {
            const QByteArray &line = lines.at(i);
            const QString at = QStringLiteral("line %1").arg(i + 1);
            if (line.isEmpty() || line.at(0) != ':')
                continue;
            if (ended) {
                refuse(QStringLiteral("a record after the end record"), at);
                break;
            }
            QByteArray b;
            if (!hexPairs(line.mid(1), &b) || b.size() < 5) {
                refuse(QStringLiteral("a record that is no whole record"), at);
                break;
            }
            // The count covers the data bytes only; the other five are the count itself, two
            // address bytes, the type and the checksum.
            if (quint8(b.at(0)) + 5 != b.size()) {
                refuse(QStringLiteral("a record whose count does not match its length"), at);
                break;
            }
            // All bytes, checksum included, must sum to 0 modulo 256; for :00000001FF that is 01h
            // + FFh = 100h.
            quint8 sum = 0;
            for (char c : std::as_const(b))
                sum += quint8(c);
            if (sum != 0) {
                refuse(QStringLiteral("a record with a bad checksum"), at);
                break;
            }
            const int type = quint8(b.at(3));
            const quint32 address = (quint8(b.at(1)) << 8) | quint8(b.at(2));
            const QByteArray data = b.mid(4, b.size() - 5);
            switch (type) {
            case 0x00:
                takeData(quint64(m_base) + address, data, at);
                break;
            case 0x01:
                ended = true;
                break;
            case 0x02:
            case 0x04:
                if (data.size() != 2) {
                    refuse(QStringLiteral("an extended address record without 2 bytes"), at);
                    break;
                }
                // Type 02 scales by 16 and type 04 by 65536: an 04 record with data 0030h places
                // the following data records at 300000h plus their own address.
                m_base = ((quint8(data.at(0)) << 8) | quint8(data.at(1))) * (type == 0x02 ? 16u : 65536u);
                break;
            case 0x03:
            case 0x05:
                break; // start addresses: nothing for the target's memory
            default:
                leaveOpen(QStringLiteral("a record of an unknown type"), at);
                break;
            }
        }
        // A missing end record is checked only after every line has passed, and the program is
        // laid out only when nothing has refused.
        if (m_refusal.isEmpty() && !ended)
            refuse(QStringLiteral("no end record"), {});
        if (m_refusal.isEmpty())
            placeProgram();
        if (!m_refusal.isEmpty()) {
            e.verdict = Verdict::Refuse;
            e.reason = m_refusal;
            e.where = m_where;
        } else if (!m_open.isEmpty()) {
            e.verdict = Verdict::Either;
            e.reason = m_open;
            e.where = m_openWhere;
        }
        return e;
    }

private:
    void refuse(const QString &why, const QString &where)
    {
        // Only the first refusal is kept, so the reason names where the file first broke the
        // rules.
        if (m_refusal.isEmpty()) {
            m_refusal = why;
            m_where = where;
        }
    }
    void leaveOpen(const QString &why, const QString &where)
    {
        if (m_open.isEmpty()) {
            m_open = why;
            m_openWhere = where;
        }
    }

    void takeData(quint64 start, const QByteArray &data, const QString &at)
    {
        using namespace Board;
        for (qsizetype i = 0; i < data.size(); ++i) {
            const quint64 a = start + quint64(i);
            const int v = quint8(data.at(i));
            // Every byte falls into exactly one lane: program below the bootloader, EEPROM,
            // configuration, or dropped.
            if (a < bootloaderStart()) {
                if (!same(m_program[size_t(a)], v, a, at))
                    return;
            } else if (a >= EepromStart && a < EepromStart + EepromSize) {
                if (!same(e.eeprom[size_t(a - EepromStart)], v, a, at))
                    return;
                e.hasEeprom = true;
            } else if (a >= ConfigStart && a < ConfigStart + ConfigSize) {
                int &lane = e.config[size_t(a - ConfigStart)];
                // Configuration bytes given twice are ANDed: F7h then 7Fh leave 77h.
                lane = lane < 0 ? v : (lane & v);
                e.hasConfig = true;
            } else {
                ++e.droppedBytes; // the bootloader, the user id, or no memory at all
            }
        }
    }

    bool same(int &slot, int v, quint64 address, const QString &at)
    {
        // The same value again passes; a different one refuses, and takeData then stops that
        // record.
        if (slot >= 0 && slot != v) {
            refuse(QStringLiteral("two records with different data for one byte"),
                   QStringLiteral("%1, address %2h").arg(at).arg(address, 0, 16));
            return false;
        }
        slot = v;
        return true;
    }

    // Program words from the bytes, then the reset jump moved as the bootloader needs it.
    void placeProgram()
    {
        using namespace Board;
        bool any = false;
        e.program.assign(applicationWords(), BlankWord);
        for (quint32 w = 0; w < applicationWords(); ++w) {
            const int lo = m_program[2 * w];
            const int hi = m_program[2 * w + 1];
            any = any || lo >= 0 || hi >= 0;
            // Each word is the low byte plus the high byte shifted by 8, with FFh for any byte the
            // file leaves out.
            e.program[w] = quint16((lo < 0 ? 0xFF : lo) | ((hi < 0 ? 0xFF : hi) << 8));
        }
        if (!any) {
            refuse(QStringLiteral("no program data"), {});
            return;
        }
        const quint16 p0 = e.program[0];
        const quint16 p1 = e.program[1];
        // A two-word jump has high bytes EFh and F0h; its target word joins p1's low 12 bits above
        // p0's low byte. With a bootloader at 7C00h, EF01h F03Eh targets word 3E01h, byte 7C02h,
        // so it already enters the bootloader.
        const bool valid = (p0 & 0xFF00) == 0xEF00 && (p1 & 0xFF00) == 0xF000;
        const quint32 target = ((quint32(p1) << 8) & 0xFFFFF) | (p0 & 0xFF);
        if (valid && target * 2 - 2 == bootloaderStart())
            return; // the file already starts by entering the bootloader
        // The file's own jump goes into the two words just below the bootloader, 3DFEh and 3DFFh
        // for a bootloader at 7C00h, and word 0 jumps to the bootloader entry instead.
        const quint32 moved = (bootloaderStart() - 4) / 2;
        if (e.program[moved] != BlankWord || e.program[moved + 1] != BlankWord) {
            refuse(QStringLiteral("data where the reset jump must move"),
                   QStringLiteral("address %1h").arg(bootloaderStart() - 4, 0, 16));
            return;
        }
        e.program[moved] = valid ? p0 : BlankWord;
        e.program[moved + 1] = valid ? p1 : BlankWord;
        const quint32 entry = (bootloaderStart() + 2) / 2;
        e.program[0] = quint16(0xEF00 | (entry & 0xFF));
        e.program[1] = quint16(0xF000 | ((entry >> 8) & 0xFFFF));
        // When the file's first words were no jump, the moved slot stays blank and this flag
        // records it.
        e.invalidResetVector = !valid;
    }

    FirmwareExpectation e;
    std::vector<int> m_program; // file bytes of program memory, -1 where none
    quint32 m_base = 0;
    QString m_refusal;
    QString m_where;
    QString m_open;
    QString m_openWhere;
};

FirmwareExpectation refused(const QString &why, const QString &where)
{
    FirmwareExpectation e;
    e.verdict = Verdict::Refuse;
    e.reason = why;
    e.where = where;
    return e;
}

} // namespace

FirmwareExpectation expectFromHex(const QByteArray &text)
{
    // A fresh HexRules per call, since its fields collect state over one read.
    return HexRules().read(linesOf(text));
}

FirmwareExpectation expectFromTff(const QByteArray &text)
{
    const QByteArray endLine = QByteArrayLiteral(":00000001FF");
    const QList<QByteArray> lines = linesOf(text);
    if (lines.isEmpty())
        return refused(QStringLiteral("an empty firmware file"), {});
    QList<QByteArray> hex;
    QString open;
    QString openWhere;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const QString at = QStringLiteral("line %1").arg(i + 1);
        // This is checked on the text as it stands, before unscrambling, so any line whose eighth
        // and ninth characters read 01 refuses.
        if (line == endLine || (line.size() >= 9 && line.mid(7, 2) == "01"))
            return refused(QStringLiteral("an end record before the last line"), at);
        if (line.isEmpty() || line.at(0) != ':') {
            if (open.isEmpty()) {
                open = QStringLiteral("a line that is no record in a firmware file");
                openWhere = at;
            }
            continue;
        }
        QByteArray bytes;
        if (!hexPairs(line.mid(1), &bytes) || bytes.size() < 5)
            return refused(QStringLiteral("a line that is no whole scrambled record"), at);
        // Each byte is turned back through the table, then tested again for an end record's type.
        for (char &c : bytes)
            c = char(unscrambled(quint8(c)));
        if (quint8(bytes.at(3)) == 0x01)
            return refused(QStringLiteral("an end record before the last line"), at);
        // The rebuilt line is an upper case plain record, so HexRules checks its count and
        // checksum like any HEX line.
        hex.append(':' + bytes.toHex().toUpper());
    }
    // The comparison is exact, so a lower case or otherwise differing end line refuses.
    if (lines.last() != endLine)
        return refused(QStringLiteral("a firmware file that does not end with the end line"),
                       QStringLiteral("line %1").arg(lines.size()));
    hex.append(endLine);
    FirmwareExpectation e = HexRules().read(hex);
    // Lines without ':' only loosen an accepted file; a refusal stands, and an Either from the
    // records keeps its own reason.
    if (e.verdict == Verdict::Accept && !open.isEmpty()) {
        e.verdict = Verdict::Either;
        e.reason = open;
        e.where = openWhere;
    }
    return e;
}

} // namespace FileCampaign
