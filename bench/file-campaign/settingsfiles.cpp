/*
 * Builds the campaign's settings files and predicts what the rules make of them.
 * drawMarkerSettings and drawSettingsFile draw a consistent marker state and a well-formed draft
 * from the seeded generator. mutateSettingsFile then damages the draft through weighted mutations,
 * each returning its description, or nothing when it did not apply. render turns the draft into
 * bytes, and expectFromSettingsFile parses those bytes back into one expected page state per open
 * reading, each built by running a record through Pages from the marker's values. Every step draws
 * from the one generator passed in, so a seed replays the same file.
 */
#include "settingsfiles.h"

#include <functional>

namespace FileCampaign {

using namespace Settings;

namespace {

// The first line of every well-formed file; expectFromSettingsFile refuses any text whose first
// line is not exactly this number in decimal.
constexpr int Header = 3855;
// A full draft holds the header plus one line for each entry 1 to LastEntry, so entry e sits at
// list index e.
constexpr int LastEntry = 254;

int inRange(const Control &c, QRandomGenerator &random)
{
    // bounded(n) yields 0 to n-1, so adding the minimum covers minimum to maximum inclusive; for
    // 80 to 200 that is 121 possible values.
    return c.minimum + int(random.bounded(quint32(c.maximum - c.minimum + 1)));
}

const Control &randomControl(QRandomGenerator &random)
{
    return controls().at(int(random.bounded(quint32(controls().size()))));
}

QByteArray number(qint64 v)
{
    return QByteArray::number(v);
}

using Mutation = std::function<QString(SettingsDraft &, QRandomGenerator &)>;

QString lineOf(int entry)
{
    return QStringLiteral("line %1").arg(entry + 1);
}

// Sets a control's line, if the file still has it where the entry belongs.
QString setLine(SettingsDraft &d, int entry, const QByteArray &text, const QString &what)
{
    // An earlier deletion or cut may have left the file shorter than the entry; the empty result
    // then means the mutation did not happen.
    if (entry >= d.lines.size())
        return {};
    d.lines[entry] = text;
    return QStringLiteral("%1 %2 \"%3\"").arg(lineOf(entry), what, QString::fromLatin1(text));
}

QString outOfRange(SettingsDraft &d, QRandomGenerator &random)
{
    const Control &c = randomControl(random);
    // The extra candidates below the minimum are added only when the minimum is above 0, so they
    // cannot be valid.
    QList<qint64> values{c.maximum + 1 + qint64(random.bounded(40)), 255, 256, 999};
    if (c.minimum > 0)
        values << c.minimum - 1 << 0;
    const qint64 v = values.at(int(random.bounded(quint32(values.size()))));
    // A candidate that lands inside the range is dropped, so only genuinely out-of-range values
    // are reported.
    if (v >= c.minimum && v <= c.maximum)
        return {};
    return setLine(d, c.entry, number(v), QStringLiteral("out of range"));
}

QString negative(SettingsDraft &d, QRandomGenerator &random)
{
    // Either exactly "-1", or a value from -1 to -300.
    const QByteArray v = random.bounded(2) ? QByteArray("-1") : number(-1 - qint64(random.bounded(300)));
    return setLine(d, randomControl(random).entry, v, QStringLiteral("negative"));
}

QString notANumber(SettingsDraft &d, QRandomGenerator &random)
{
    static const char *texts[] = {"abc", "12a", "x", "", "1.5", "0x1", "--", "ON"};
    return setLine(d, randomControl(random).entry, texts[random.bounded(8)],
                   QStringLiteral("not a number"));
}

QString tooLong(SettingsDraft &d, QRandomGenerator &random)
{
    static const char *texts[] = {"1500", "25000", "4294967295", "99999999999", "1000"};
    return setLine(d, randomControl(random).entry, texts[random.bounded(5)], QStringLiteral("too long"));
}

QString otherValue(SettingsDraft &d, QRandomGenerator &random)
{
    const Control &c = randomControl(random);
    return setLine(d, c.entry, number(inRange(c, random)), QStringLiteral("another value"));
}

QString deleteLine(SettingsDraft &d, QRandomGenerator &random)
{
    if (d.lines.size() < 3)
        return {};
    // The index runs from 1 to size-1, so the header at index 0 is never removed; the message
    // gives the 1-based file line.
    const int at = 1 + int(random.bounded(quint32(d.lines.size() - 1)));
    d.lines.removeAt(at);
    return QStringLiteral("line %1 removed").arg(at + 1);
}

QString cutFile(SettingsDraft &d, QRandomGenerator &random)
{
    if (d.lines.size() < 3)
        return {};
    // Keeps between 2 and size-1 lines, so the header and at least one entry survive and at least
    // one line goes.
    const int keep = 2 + int(random.bounded(quint32(d.lines.size() - 2)));
    d.lines.resize(keep);
    d.finalLineEnd = random.bounded(2);
    return QStringLiteral("cut after line %1%2")
        .arg(keep)
        .arg(d.finalLineEnd ? QString() : QStringLiteral(" (no line end)"));
}

QString insertLine(SettingsDraft &d, QRandomGenerator &random)
{
    // The insert goes anywhere after the header, including the end, and shifts every later entry
    // down one line.
    const int at = 1 + int(random.bounded(quint32(d.lines.size())));
    d.lines.insert(at, number(random.bounded(256)));
    return QStringLiteral("a line inserted as line %1").arg(at + 1);
}

QString appendLines(SettingsDraft &d, QRandomGenerator &random)
{
    const int n = 1 + int(random.bounded(20));
    for (int k = 0; k < n; ++k)
        d.lines.append(number(random.bounded(1000)));
    return QStringLiteral("%1 line(s) appended").arg(n);
}

QString wrongHeader(SettingsDraft &d, QRandomGenerator &random)
{
    static const char *headers[] = {"3856", "385", "", "abc", "0", "0F0F", "255"};
    const char *h = headers[random.bounded(7)];
    // Index 0 always exists, because no mutation removes the header line.
    d.lines[0] = h;
    return QStringLiteral("header \"%1\"").arg(QLatin1String(h));
}

QString lineEnds(SettingsDraft &d, QRandomGenerator &random)
{
    if (random.bounded(2)) {
        d.crlf = true;
        return QStringLiteral("CR LF line ends");
    }
    d.finalLineEnd = false;
    return QStringLiteral("no line end after the last line");
}

QString junkElsewhere(SettingsDraft &d, QRandomGenerator &random)
{
    // Targets entries 68 to LastEntry that have no control; an entry with a control, such as 153,
    // leaves the mutation undone.
    const int entry = 68 + int(random.bounded(quint32(LastEntry - 68 + 1)));
    if (controlOf(entry) || entry >= d.lines.size())
        return {};
    static const char *texts[] = {"-1", "abc", "99999", "", "256"};
    d.lines[entry] = texts[random.bounded(5)];
    return QStringLiteral("%1 (no control) \"%2\"").arg(lineOf(entry), QLatin1String(d.lines[entry]));
}

struct Weighted
{
    int weight;
    Mutation mutation;
};

// A line as the file holds it.
struct FileLine
{
    enum Kind { Missing, Present, Unended } kind = Missing;
    QByteArray text;
};

// A decimal number, optionally negative: the value (saturated far outside every range), or
// false when the text is no number.
bool decimal(const QByteArray &text, qint64 *value)
{
    const int start = text.startsWith('-') ? 1 : 0;
    if (text.size() <= start)
        return false;
    qint64 v = 0;
    for (int i = start; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return false;
        // Saturating at 2^40 keeps long digit strings from overflowing while staying outside every
        // control's range.
        v = qMin<qint64>(v * 10 + (c - '0'), qint64(1) << 40);
    }
    *value = start ? -v : v;
    return true;
}

} // namespace

Values drawMarkerSettings(QRandomGenerator &random)
{
    Values v{};
    for (const Control &c : controls())
        v[size_t(c.entry)] = inRange(c, random);
    // Entries 6, 22 and 38 are the three configurations' dwells; keeping them equal means the
    // dwell lock's copying changes nothing.
    v[22] = v[38] = v[6];
    for (int config = 1; config <= 3; ++config) {
        const int base = 16 * (config - 1);
        // A cap of 0 forces mode 0, which rofCapOff maps back to 0, so showing these values runs
        // no rule that changes them.
        if (v[size_t(base + 2)] == 0)
            v[size_t(base + 1)] = 0;
    }
    return v;
}

SettingsDraft drawSettingsFile(const Values &marker, QRandomGenerator &random)
{
    SettingsDraft d;
    d.lines.append(number(Header));
    for (int entry = 1; entry <= LastEntry; ++entry) {
        const Control *c = controlOf(entry);
        // Entries without a control get any number 0 to 255; a control's line is the marker's
        // value half the time, otherwise another value it can hold.
        if (!c)
            d.lines.append(number(random.bounded(256)));
        else
            d.lines.append(number(random.bounded(2) ? marker[size_t(entry)] : inRange(*c, random)));
    }
    return d;
}

QStringList mutateSettingsFile(SettingsDraft &d, QRandomGenerator &random)
{
    static const QList<Weighted> mutations{
        {12, outOfRange}, {5, negative},   {5, notANumber}, {5, tooLong},
        {4, otherValue},  {4, deleteLine}, {4, cutFile},    {4, insertLine},
        {3, appendLines}, {3, wrongHeader}, {3, lineEnds},  {2, junkElsewhere},
    };
    int total = 0;
    for (const Weighted &m : mutations)
        total += m.weight;
    QStringList done;
    // In 4 of 100 trials the file stays as drawn.
    if (random.bounded(100) < 4)
        return done;
    const int wanted = 1 + int(random.bounded(4));
    // Mutations that return nothing are not counted, so the loop keeps drawing until the wanted
    // number has applied.
    while (done.size() < wanted) {
        // Weighted pick over a total of 54: w=15 passes outOfRange (15-12=3), then stops at
        // negative because 3 < 5.
        int w = int(random.bounded(quint32(total)));
        for (const Weighted &m : mutations) {
            if (w < m.weight) {
                const QString what = m.mutation(d, random);
                if (!what.isEmpty())
                    done.append(what);
                break;
            }
            w -= m.weight;
        }
    }
    return done;
}

QByteArray render(const SettingsDraft &d)
{
    const QByteArray eol = d.crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray out;
    for (int i = 0; i < d.lines.size(); ++i) {
        out += d.lines.at(i);
        // Every line but the last gets a line end; the last gets one only when finalLineEnd is
        // set.
        if (i + 1 < d.lines.size() || d.finalLineEnd)
            out += eol;
    }
    return out;
}

SettingsExpectation expectFromSettingsFile(const QByteArray &text, const Values &marker)
{
    SettingsExpectation e;
    QList<FileLine> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // Splits on LF alone and then drops a CR before it, so CR LF and LF read the same; text
        // after the final LF becomes an Unended line, and a trailing LF adds no empty line.
        const qsizetype feed = text.indexOf('\n', pos);
        FileLine line;
        line.kind = feed < 0 ? FileLine::Unended : FileLine::Present;
        line.text = text.mid(pos, feed < 0 ? -1 : feed - pos);
        if (feed >= 0 && line.text.endsWith('\r'))
            line.text.chop(1);
        lines.append(line);
        pos = feed < 0 ? text.size() : feed + 1;
    }
    // Empty text or a wrong first line means refusal with no readings at all.
    if (lines.isEmpty() || lines.first().text != number(Header)) {
        e.refuse = true;
        e.reason = QStringLiteral("a wrong header line");
        return e;
    }
    const auto lineAt = [&lines](int entry) {
        // Entries past the file's end count as Missing.
        return entry < lines.size() ? lines.at(entry) : FileLine{};
    };

    // Which open readings this file reaches at all.
    bool anyMissing = false;
    bool anyNotNumber = false;
    bool anyUnended = false;
    for (const Control &c : controls()) {
        const FileLine line = lineAt(c.entry);
        qint64 v = 0;
        anyMissing |= line.kind != FileLine::Present;
        anyUnended |= line.kind == FileLine::Unended;
        // An Unended line that holds no number also sets anyNotNumber.
        anyNotNumber |= line.kind != FileLine::Missing && !decimal(line.text, &v);
    }

    // Each of the three bits chooses one open reading; combinations the file never reaches are
    // skipped, so an undamaged file yields only reading 0.
    for (int reading = 0; reading < 8; ++reading) {
        const bool missingReplaced = reading & 1;
        const bool notNumberKept = reading & 2;
        const bool unendedRead = reading & 4;
        if ((missingReplaced && !anyMissing) || (notNumberKept && !anyNotNumber)
            || (unendedRead && !anyUnended))
            continue;
        SettingsExpectation::Reading r;
        r.name = QStringLiteral("lines the file lacks %1, lines without a number %2, a last line "
                                "without its line end %3")
                     .arg(missingReplaced ? QStringLiteral("replaced") : QStringLiteral("kept"),
                          notNumberKept ? QStringLiteral("kept") : QStringLiteral("replaced"),
                          unendedRead ? QStringLiteral("read") : QStringLiteral("lacking"));
        Values record = marker;
        for (const Control &c : controls()) {
            FileLine line = lineAt(c.entry);
            // A last line without its line end is either read like a present line or treated as
            // missing.
            if (line.kind == FileLine::Unended)
                line.kind = unendedRead ? FileLine::Present : FileLine::Missing;
            const int fileLine = c.entry + 1;
            if (line.kind == FileLine::Missing) {
                // A missing line keeps the marker's value unless this reading replaces missing
                // lines and the control has a replacement; only then is the line named.
                if (missingReplaced && c.replacement >= 0) {
                    record[size_t(c.entry)] = usedReplacement(c);
                    r.namedLines.append(fileLine);
                }
                continue;
            }
            qint64 v = 0;
            const bool isNumber = decimal(line.text, &v);
            if (isNumber && v >= c.minimum && v <= c.maximum) {
                record[size_t(c.entry)] = int(v);
                continue;
            }
            // Every out-of-range or non-number line is named. Entry 153 has no replacement, so its
            // value is left open; a non-number kept under notNumberKept leaves the marker's value
            // in place.
            r.namedLines.append(fileLine);
            if (c.replacement < 0)
                r.rofLimitOpen = true;
            else if (isNumber || !notNumberKept)
                record[size_t(c.entry)] = usedReplacement(c);
        }
        // Pages start from the marker with its dwell lock from entry 52, and the record is applied
        // in apply order, so presets, cap and lock rules run as the pages would.
        Pages pages(marker, marker[52]);
        pages.apply(record);
        r.values = pages.values();
        e.readings.append(r);
    }
    return e;
}

} // namespace FileCampaign
