/*
 * Runs one random trial of loading a settings file into the simulated marker and syncing it, then
 * sorts the result into an outcome class. It scrambles the marker and writes drawn settings into
 * each control's EEPROM entry. It connects and checks that the pages show those values, then
 * draws, mutates, renders and places a file. It loads and syncs the file as markerctl's settings
 * set does, snapshotting memory and the count of changing requests around the load and sync, so
 * that a failure splits into refused or changed. A successful sync is matched against each reading
 * the expectation allows, and the first matching reading decides the class from the warning boxes.
 */
#include "connectionworkflow.h"
#include "kindtrials.h"
#include "markersettingsmodel.h"
#include "settingsfiles.h"
#include "settingsfileworkflow.h"
#include "trialrig.h"

#include <span>

namespace FileCampaign {

using namespace Settings;

namespace {

// The EEPROM a sync leaves after the pages took the file, by one reading of the rules.
QByteArray eepromAfter(const QByteArray &before, const SettingsExpectation::Reading &r)
{
    // Starts from the before image so every entry no control holds keeps its byte; each control's
    // entry takes only the low byte of the reading's value, e.g. 300 becomes 44.
    QByteArray out = before;
    for (const Control &c : controls())
        out[c.entry] = char(r.values[size_t(c.entry)] & 0xFF);
    return out;
}

// How the marker's EEPROM differs from a reading's, entry 153 left to any value it can hold
// when the file gave it none.
QList<int> wrongEntries(const QByteArray &actual, const QByteArray &wanted,
                        const SettingsExpectation::Reading &r)
{
    QList<int> wrong;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        // With the limit left open by the file, entry 153 passes at 0 or 1 whatever the reading
        // holds, and it skips the exact compare below.
        if (i == 153 && r.rofLimitOpen) {
            if (quint8(actual.at(i)) > 1)
                wrong.append(int(i));
            continue;
        }
        if (actual.at(i) != wanted.at(i))
            wrong.append(int(i));
    }
    return wrong;
}

// The file's lines as text mode reads them, and whether the last one has its line end.
QList<QByteArray> fileLines(const QByteArray &text, bool *lastEnded)
{
    // Splitting leaves an empty last element when the text ends in a line end, and one empty
    // element for empty text; both are dropped. For example, "5\n7\n" gives "5","7" with lastEnded
    // true, and "5\n7" gives the same lines with lastEnded false.
    QList<QByteArray> lines = text.split('\n');
    *lastEnded = text.endsWith('\n');
    if (*lastEnded || text.isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines) {
        // A CR before the LF is cut, as text mode reads a CRLF file, so "12\r\n" is the line "12".
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines;
}

// The kind of line the file holds for an entry, to group findings by.
QString lineKind(const QByteArray &text, int entry)
{
    bool ended = false;
    const QList<QByteArray> lines = fileLines(text, &ended);
    // Lines are indexed by entry, because the file holds entry N on line N+1. The checks run in a
    // fixed order: missing line, unterminated last line, no number, no control, then range.
    if (entry >= lines.size())
        return QStringLiteral("a line the file lacks");
    if (entry == lines.size() - 1 && !ended)
        return QStringLiteral("a last line without its line end");
    const QByteArray &line = lines.at(entry);
    const Control *c = controlOf(entry);
    bool ok = false;
    const qint64 v = line.toLongLong(&ok);
    if (!ok || line.isEmpty())
        return QStringLiteral("a line without a number");
    if (!c)
        return QStringLiteral("a line no control holds");
    // The range is in the control's entry units, so for a control of 0 to 100 the line "150" is
    // out of range.
    return v >= c->minimum && v <= c->maximum ? QStringLiteral("a line in range")
                                              : QStringLiteral("a line out of range");
}

// The line's raw text for a report, or "(none)" when the file has fewer than entry + 1 lines.
QString lineText(const QByteArray &text, int entry)
{
    bool ended = false;
    const QList<QByteArray> lines = fileLines(text, &ended);
    return entry < lines.size() ? QString::fromLatin1(lines.at(entry)) : QStringLiteral("(none)");
}

} // namespace

Outcome settingsTrial(TrialRig &rig, QRandomGenerator &random, const PlaceFile &place)
{
    SimMemory &memory = rig.marker.memory();
    // Scrambling first makes any byte the sync leaves unwritten differ from what the expectation
    // builds.
    scrambleMarker(memory, random);
    const Values marker = drawMarkerSettings(random);
    for (const Control &c : controls())
        memory.eeprom()[c.entry] = char(marker[size_t(c.entry)]);
    QString why;
    if (!rig.connect(&why))
        return {Class::Setup, QStringLiteral("no clean connect"), why};
    // The pages must show the marker's settings, or the file is not what changes them.
    QList<quint32> shown(256, 0);
    // If any control's value on the pages differs from the marker's, the file would not be the
    // only thing that changes the settings, so the trial stops as a setup problem.
    rig.controller.settings().captureRecord(std::span<quint32>(shown.data(), size_t(shown.size())));
    for (const Control &c : controls()) {
        if (int(shown.at(c.entry)) != marker[size_t(c.entry)])
            return {Class::Setup, QStringLiteral("the pages do not show the marker's settings"),
                    QStringLiteral("entry %1: %2 shown, the marker holds %3")
                        .arg(c.entry)
                        .arg(int(shown.at(c.entry)))
                        .arg(marker[size_t(c.entry)])};
    }

    SettingsDraft draft = drawSettingsFile(marker, random);
    const QStringList mutations = mutateSettingsFile(draft, random);
    const QByteArray text = render(draft);
    // The expectation comes from the rendered text and the marker's settings before anything is
    // loaded.
    const SettingsExpectation e = expectFromSettingsFile(text, marker);
    const QString path = place(text);
    if (path.isEmpty())
        return {Class::Setup, QStringLiteral("the file could not be written"), {}};
    const QString story = mutations.isEmpty() ? QStringLiteral("a well-formed file")
                                              : mutations.join(QStringLiteral("; "));

    // The snapshot and request count are taken before the load. Then a failure counts as changed
    // if any changing request went out or any memory differs.
    const MemoryState before = rig.memory();
    const quint64 requestsBefore = rig.changingRequests();
    // As markerctl's settings set does it.
    bool success = rig.controller.settingsFiles().loadFrom(path) == SettingsFileWorkflow::Outcome::Done;
    // The sync runs only after the load reports Done.
    if (success)
        success = rig.controller.connection().sync() == Result::Success;
    const MemoryState after = rig.memory();
    const bool changed = rig.changingRequests() != requestsBefore || after != before;

    if (!success)
        return failedOutcome(changed, !e.refuse, story + QStringLiteral("; failed: ") + rig.person.lastStatus);
    if (e.refuse)
        return {Class::Silent, QStringLiteral("accepted ") + e.reason, story};
    // A settings sync that succeeded must leave program memory and configuration as they were.
    if (after.program != before.program || after.config != before.config)
        return {Class::Silent, QStringLiteral("program memory or configuration changed"), story};

    QList<int> firstWrong;
    // Each reading is one result the rules allow, and the first whose EEPROM matches decides.
    // firstWrong keeps the first non-empty list, which is the first reading's, because a matching
    // first reading returns.
    for (const SettingsExpectation::Reading &r : e.readings) {
        const QList<int> wrong = wrongEntries(after.eeprom, eepromAfter(before.eeprom, r), r);
        if (firstWrong.isEmpty() && !wrong.isEmpty())
            firstWrong = wrong;
        if (!wrong.isEmpty())
            continue;
        // A reading with no lines to name passes here, since oneBoxNames accepts an empty list.
        if (rig.person.oneBoxNames(r.namedLines))
            return {Class::Exact, {}, story};
        QStringList lines;
        for (int line : r.namedLines)
            lines << QString::number(line);
        return {Class::Silent, QStringLiteral("a replaced value not named in one warning"),
                story + QStringLiteral("; lines to name: ") + lines.join(u',')};
    }
    const SettingsExpectation::Reading &r = e.readings.first();
    const QByteArray wanted = eepromAfter(before.eeprom, r);
    QStringList shownWrong;
    // At most three wrong entries are shown, with each entry's line number as entry + 1.
    for (int entry : firstWrong.mid(0, 3)) {
        const QString belongs = entry == 153 && r.rofLimitOpen ? QStringLiteral("0 or 1")
                                                               : QString::number(quint8(wanted.at(entry)));
        shownWrong << QStringLiteral("line %1 \"%2\": the marker holds %3, %4 belongs")
                          .arg(entry + 1)
                          .arg(lineText(text, entry))
                          .arg(quint8(after.eeprom.at(entry)))
                          .arg(belongs);
    }
    // The finding is grouped by the kind of line behind the first wrong entry.
    return {Class::Silent, QStringLiteral("wrong value for ") + lineKind(text, firstWrong.first()),
            story + QStringLiteral("; ") + shownWrong.join(QStringLiteral("; "))};
}

} // namespace FileCampaign
