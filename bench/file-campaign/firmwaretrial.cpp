#include "boardfacts.h"
#include "firmwarefile.h"
#include "firmwareoracle.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "kindtrials.h"
#include "markersession.h"
#include "trialrig.h"

namespace FileCampaign {

namespace {

const QString SampleHex = QStringLiteral(TESSARY_SAMPLES_DIR "/sample-firmware.hex");

using Verdict = FirmwareExpectation::Verdict;

// What the marker must hold after an update the rules accept and the person let write the
// default settings: the file's program words, its EEPROM bytes over the marker's, and its
// configuration when Write Config stayed on.
MemoryState afterUpdate(const MemoryState &before, const FirmwareExpectation &e, bool configWritten)
{
    MemoryState s = before;
    for (quint32 w = 0; w < Board::applicationWords(); ++w)
        s.program[w] = e.program[w];
    for (quint32 i = 0; i < Board::EepromSize && i < quint32(s.eeprom.size()); ++i) {
        if (e.eeprom[i] >= 0)
            s.eeprom[i] = char(e.eeprom[i]);
    }
    if (configWritten) {
        for (quint32 o = 0; o < Board::ConfigSize && o < quint32(s.config.size()); ++o)
            s.config[o] = char(e.config[o] >= 0 ? e.config[o] : Board::Config[o].defaultValue);
    }
    return s;
}

// How the marker differs from what it should hold; empty when it does not. Written
// configuration is compared over the bits the device implements.
QStringList differences(const MemoryState &actual, const MemoryState &wanted, bool configWritten)
{
    QStringList out;
    const QString program = programDifference(actual.program, wanted.program);
    if (!program.isEmpty())
        out << QStringLiteral("program memory not the file's: ") + program;
    for (qsizetype i = 0; i < wanted.eeprom.size(); ++i) {
        if (actual.eeprom.at(i) != wanted.eeprom.at(i)) {
            out << QStringLiteral("EEPROM not the file's over the marker's: offset %1 holds %2, "
                                  "%3 belongs")
                       .arg(i)
                       .arg(quint8(actual.eeprom.at(i)))
                       .arg(quint8(wanted.eeprom.at(i)));
            break;
        }
    }
    for (qsizetype o = 0; o < wanted.config.size(); ++o) {
        const quint8 mask = configWritten && o < qsizetype(Board::ConfigSize)
                                ? Board::Config[size_t(o)].implementedBits
                                : 0xFF;
        if ((actual.config.at(o) & mask) != (wanted.config.at(o) & mask)) {
            out << QStringLiteral("configuration not as the rules say: byte %1 holds %2h, %3h "
                                  "belongs")
                       .arg(o)
                       .arg(quint8(actual.config.at(o)), 0, 16)
                       .arg(quint8(wanted.config.at(o)), 0, 16);
            break;
        }
    }
    return out;
}

// The fixed head of a difference, to group trials by.
QString causeOf(const QString &difference)
{
    return difference.section(u':', 0, 0);
}

} // namespace

Outcome firmwareTrial(TrialRig &rig, bool tff, QRandomGenerator &random, const PlaceFile &place)
{
    scrambleMarker(rig.marker.memory(), random);
    QString why;
    if (!rig.connect(&why))
        return {Class::Setup, QStringLiteral("no clean connect"), why};

    const FirmwareFormat format = tff ? FirmwareFormat::Tff : FirmwareFormat::Hex;
    FirmwareFile file;
    if (!sampleFirmware(SampleHex, format, &file, &why))
        return {Class::Setup, QStringLiteral("no sample firmware"), why};
    const bool yes = random.bounded(5) != 0;
    const bool writeConfig = random.bounded(3) == 0;
    const QStringList mutations = mutateFirmware(file, format, random);
    const QByteArray text = render(file, format);
    const FirmwareExpectation e = tff ? expectFromTff(text) : expectFromHex(text);
    const QString path = place(text);
    if (path.isEmpty())
        return {Class::Setup, QStringLiteral("the file could not be written"), {}};

    QString story = (mutations.isEmpty() ? QStringLiteral("the sample as it is")
                                         : mutations.join(QStringLiteral("; ")))
        + QStringLiteral(" [%1, Write Config %2]")
              .arg(yes ? QStringLiteral("Yes") : QStringLiteral("No"),
                   writeConfig ? QStringLiteral("on") : QStringLiteral("off"));
    if (e.verdict != Verdict::Accept)
        story += QStringLiteral(" [the rules: %1%2]")
                     .arg(e.reason, e.where.isEmpty() ? QString() : QStringLiteral(", ") + e.where);

    rig.person.defaultSettingsAnswer = yes ? PersonInterface::Yes : PersonInterface::No;
    MarkerSession &session = rig.controller.session();
    session.writeOptions().writeConfig = writeConfig;
    const MemoryState before = rig.memory();
    const quint64 requestsBefore = rig.changingRequests();
    FirmwareUpdate &update = rig.controller.firmwareUpdate();
    Result result;
    if (tff) {
        result = update.updateFirmware(path);
    } else {
        // As markerctl and the unattended command line take a HEX file.
        result = rig.controller.hexImport().importHexFile(path);
        if (result == Result::Success)
            result = update.writeImage(nullptr);
    }
    const MemoryState after = rig.memory();
    const bool changed = rig.changingRequests() != requestsBefore || after != before;

    if (result != Result::Success)
        return failedOutcome(changed, e.verdict == Verdict::Accept,
                             story + QStringLiteral("; failed: ") + rig.person.lastStatus);
    if (e.verdict == Verdict::Refuse)
        return {Class::Silent,
                QStringLiteral("accepted %1%2").arg(e.reason, yes ? QString() : QStringLiteral(" (No answered)")),
                story + (changed ? QStringLiteral("; the marker was changed")
                                 : QStringLiteral("; nothing written"))};

    // Write Config stays on only for a file with configuration: for one without, the person is
    // asked to turn it off and gives the default answer, Yes.
    const bool configWritten = writeConfig && e.hasConfig;
    const MemoryState updated = afterUpdate(before, e, configWritten);
    QStringList wrong;
    if (yes) {
        wrong = differences(after, updated, configWritten);
    } else {
        // No keeps the marker's settings: either nothing was written, or everything but them.
        MemoryState programOnly = updated;
        programOnly.eeprom = before.eeprom;
        if (after != before)
            wrong = differences(after, programOnly, configWritten);
    }
    if (!wrong.isEmpty())
        return {Class::Silent, causeOf(wrong.first()) + (yes ? QString() : QStringLiteral(" (No answered)")),
                story + QStringLiteral("; ") + wrong.join(QStringLiteral("; "))};
    if (changed && e.droppedBytes > 0 && !rig.person.warnedOfSomethingElse())
        return {Class::Silent, QStringLiteral("data dropped without a warning"),
                story + QStringLiteral("; %1 byte(s) outside memory or in the bootloader").arg(e.droppedBytes)};
    return {Class::Exact, {}, story};
}

} // namespace FileCampaign
