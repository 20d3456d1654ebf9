/*
 * Draws seeded boot screen files and works out, apart from the tool, what the line rules make of
 * one. drawBootScreen builds 512 decimal lines and applies up to three seeded mutations, recording
 * each one's description. It then joins the lines into text or replaces them with random binary.
 * expectFromBootScreen reads that text back into either a refusal reason or the 512 expected
 * bytes. The two meet only through BootScreenDraft, so a mutation needs no handling in the
 * expectation beyond what its text shows.
 */
#include "bootscreenfiles.h"

#include <QList>

namespace FileCampaign {

namespace {

// The size above which a file is refused, and also the mark the "over 64 KiB" mutation has to
// pass.
constexpr qint64 MaxFileSize = 64 * 1024;
constexpr int Lines = int(Board::BootScreenBytes);

QByteArray randomBinary(QRandomGenerator &random)
{
    // 16 to 4015 bytes, about one in four of them NUL. The NUL written at a random index means the
    // text holds at least one, so it reads as binary even without the flag.
    QByteArray b(16 + int(random.bounded(4000)), Qt::Uninitialized);
    for (char &c : b)
        c = char(random.bounded(4) ? random.bounded(256) : 0);
    b[int(random.bounded(quint32(b.size())))] = '\0';
    return b;
}

} // namespace

BootScreenDraft drawBootScreen(QRandomGenerator &random, QStringList *mutations)
{
    BootScreenDraft d;
    QList<QByteArray> lines;
    // One draw in ten gives an all-0 screen and one in ten an all-255 screen; the others get a
    // random value per line.
    const quint32 look = random.bounded(10);
    for (int k = 0; k < Lines; ++k) {
        const int v = look == 0 ? 0 : look == 1 ? 255 : int(random.bounded(256));
        lines.append(QByteArray::number(v));
    }
    bool crlf = false;
    bool finalLineEnd = true;
    // 5 files in 100 stay well-formed. The rest get one to three mutations, which can repeat and
    // act on whatever the earlier ones left.
    const int wanted = random.bounded(100) < 5 ? 0 : 1 + int(random.bounded(3));
    for (int m = 0; m < wanted; ++m) {
        // Twelve equally likely draws: a bad line text takes three of them, a cut takes two, and
        // every other case takes one.
        switch (random.bounded(12)) {
        case 0:
        case 1:
        case 2: {
            // As the expectation reads them: "999" keeps its low byte 231, "-1" gives 255 and
            // "-12" gives 244. "1000" and "" break the one-to-three-character rule and leave 0.
            // "12a" and "abc" are no number and read as 0.
            static const char *texts[] = {"256", "999", "-1", "12a", "1000", "", "abc", "-12", "300"};
            const char *t = texts[random.bounded(9)];
            const int at = int(random.bounded(quint32(qMax<qsizetype>(1, lines.size()))));
            if (at < lines.size())
                lines[at] = t;
            *mutations << QStringLiteral("line %1 \"%2\"").arg(at + 1).arg(QLatin1String(t));
            break;
        }
        case 3:
        case 4: {
            const int keep = int(random.bounded(quint32(Lines)));
            // keep is 0 to 511, so a cut never leaves more lines than the screen has bytes.
            lines.resize(qMin<qsizetype>(keep, lines.size()));
            *mutations << QStringLiteral("cut to %1 lines").arg(keep);
            break;
        }
        case 5: {
            const int n = 1 + int(random.bounded(100));
            for (int k = 0; k < n; ++k)
                lines.append(QByteArray::number(random.bounded(256)));
            *mutations << QStringLiteral("%1 line(s) more").arg(n);
            break;
        }
        case 6:
            crlf = true;
            *mutations << QStringLiteral("CR LF line ends");
            break;
        case 7:
            finalLineEnd = false;
            *mutations << QStringLiteral("no line end after the last line");
            break;
        case 8:
            d.binary = true;
            *mutations << QStringLiteral("binary");
            break;
        case 9:
            lines.clear();
            finalLineEnd = false;
            *mutations << QStringLiteral("empty");
            break;
        case 10: {
            // Over 64 KiB: the screen, then lines to spare.
            while (lines.size() * 4 <= MaxFileSize + 4096)
                lines.append(QByteArrayLiteral("255"));
            *mutations << QStringLiteral("over 64 KiB");
            break;
        }
        default: {
            const int at = int(random.bounded(quint32(Lines)));
            if (at < lines.size())
                lines.insert(at, QByteArray::number(random.bounded(256)));
            *mutations << QStringLiteral("a line inserted at line %1").arg(at + 1);
            break;
        }
        }
    }
    // The binary text is drawn afresh, so it replaces whatever the other mutations did to the
    // lines.
    if (d.binary) {
        d.text = randomBinary(random);
        return d;
    }
    const QByteArray eol = crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    for (int i = 0; i < lines.size(); ++i) {
        d.text += lines.at(i);
        // Every line but the last gets its line end; the last gets one only while finalLineEnd
        // holds.
        if (i + 1 < lines.size() || finalLineEnd)
            d.text += eol;
    }
    return d;
}

BootScreenExpectation expectFromBootScreen(const BootScreenDraft &draft)
{
    BootScreenExpectation e;
    const QByteArray &text = draft.text;
    // The order of the checks decides the reason given: binary comes before empty, which comes
    // before oversized.
    if (draft.binary || text.contains('\0')) {
        e.refuse = true;
        e.reason = QStringLiteral("a binary file");
        return e;
    }
    if (text.isEmpty()) {
        e.refuse = true;
        e.reason = QStringLiteral("an empty file");
        return e;
    }
    if (text.size() > MaxFileSize) {
        e.refuse = true;
        e.reason = QStringLiteral("a file over 64 KiB");
        return e;
    }
    qsizetype pos = 0;
    for (int k = 0; k < Lines; ++k) {
        const qsizetype feed = text.indexOf('\n', pos);
        if (feed < 0)
            break; // end of file, or a last line without its line end: the rest stay 0
        QByteArray line = text.mid(pos, feed - pos);
        pos = feed + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // A line of no characters or more than three, such as "1000", leaves its byte at 0.
        if (line.size() < 1 || line.size() > 3)
            continue;
        bool ok = false;
        // The quint8 cast keeps the low 8 bits, so 300 gives 44; a line that is no number gives 0.
        const int v = line.toInt(&ok);
        e.bytes[size_t(k)] = quint8(ok ? v : 0);
    }
    return e;
}

} // namespace FileCampaign
