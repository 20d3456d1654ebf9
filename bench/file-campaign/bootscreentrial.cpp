/*
 * Runs one boot screen trial: scrambled marker memory, a clean connect, a drawn file placed on
 * disk, then the tool's download, judged against the expectation. Memory and the count of
 * memory-changing requests are taken on both sides of the download. A failure can then be told
 * apart by whether anything reached the marker. A success is checked byte by byte: only the boot
 * screen half of the EEPROM may change, and only to the bytes the file's lines give.
 */
#include "boardfacts.h"
#include "bootscreendownload.h"
#include "bootscreenfiles.h"
#include "kindtrials.h"
#include "trialrig.h"

namespace FileCampaign {

Outcome bootScreenTrial(TrialRig &rig, QRandomGenerator &random, const PlaceFile &place)
{
    // Random memory beforehand makes it unlikely that a boot screen byte the download left
    // unwritten matches the value the file gives.
    scrambleMarker(rig.marker.memory(), random);
    QString why;
    if (!rig.connect(&why))
        return {Class::Setup, QStringLiteral("no clean connect"), why};

    QStringList mutations;
    const BootScreenDraft draft = drawBootScreen(random, &mutations);
    const BootScreenExpectation e = expectFromBootScreen(draft);
    const QString path = place(draft.text);
    if (path.isEmpty())
        return {Class::Setup, QStringLiteral("the file could not be written"), {}};
    const QString story = mutations.isEmpty() ? QStringLiteral("a well-formed file")
                                              : mutations.join(QStringLiteral("; "));

    const MemoryState before = rig.memory();
    const quint64 requestsBefore = rig.changingRequests();
    const bool success = rig.controller.bootScreen().download(path) == BootScreenDownload::Outcome::Downloaded;
    const MemoryState after = rig.memory();
    // Either a changing request on the line or a difference in memory counts. A request that wrote
    // back the same values therefore still counts as reaching the marker.
    const bool changed = rig.changingRequests() != requestsBefore || after != before;

    // The failure is classed using whether anything reached the marker and whether the rules
    // accept the file; the status text tells what failed.
    if (!success)
        return failedOutcome(changed, !e.refuse, story + QStringLiteral("; failed: ") + rig.person.lastStatus);
    if (e.refuse)
        return {Class::Silent, QStringLiteral("accepted ") + e.reason, story};
    // Expected state: everything as before, except the 512 boot screen bytes at EEPROM offsets
    // 512-1023.
    MemoryState wanted = before;
    for (quint32 k = 0; k < Board::BootScreenBytes; ++k)
        wanted.eeprom[Board::BootScreenOffset + k] = char(e.bytes[k]);
    if (after.program != before.program || after.config != before.config)
        return {Class::Silent, QStringLiteral("program memory or configuration changed"), story};
    for (quint32 i = 0; i < Board::EepromSize; ++i) {
        if (after.eeprom.at(i) == wanted.eeprom.at(i))
            continue;
        if (i < Board::BootScreenOffset)
            return {Class::Silent, QStringLiteral("the settings half of the EEPROM changed"),
                    story + QStringLiteral("; offset %1").arg(i)};
        return {Class::Silent, QStringLiteral("boot screen bytes not as the file's lines give them"),
                story + QStringLiteral("; byte %1 (line %2) is %3, %4 belongs")
                            .arg(i - Board::BootScreenOffset)
                            .arg(i - Board::BootScreenOffset + 1)
                            .arg(quint8(after.eeprom.at(i)))
                            .arg(quint8(wanted.eeprom.at(i)))};
    }
    return {Class::Exact, {}, story};
}

} // namespace FileCampaign
