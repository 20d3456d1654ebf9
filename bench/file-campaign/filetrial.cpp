/*
 * Maps the file campaign's kinds and classes to names and runs one trial. The seed and kind select
 * a random stream, and a TrialRig holds the simulated marker. A place function writes the drawn
 * file, also into the keep folder when one is given, and the kind's trial function does the rest.
 * A TrialHung thrown anywhere in that trial becomes a HANG outcome.
 */
#include "filetrial.h"

#include "kindtrials.h"
#include "trialrig.h"
#include "trialseed.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace FileCampaign {

namespace {

QString suffixOf(Kind kind)
{
    // Indexed by the Kind value, so the order has to follow the enum: FirmwareHex, FirmwareTff,
    // Settings, BootScreen.
    static const char *suffixes[] = {"hex", "tff", "txt", "tbs"};
    return QString::fromLatin1(suffixes[int(kind)]);
}

} // namespace

QString kindName(Kind kind)
{
    static const char *names[] = {"firmware-hex", "firmware-tff", "settings", "bootscreen"};
    return QString::fromLatin1(names[int(kind)]);
}

QString className(Class c)
{
    // Indexed by Class in enum order: eight names, one for each of ClassCount.
    static const char *names[] = {"EXACT", "REFUSED", "REFUSED-VALID", "CHANGED",
                                  "SILENT", "HANG",    "CRASH",         "SETUP"};
    return QString::fromLatin1(names[int(c)]);
}

bool isFailure(Class c)
{
    // Exact, Refused and RefusedValid are the three classes that pass.
    return c == Class::Changed || c == Class::Silent || c == Class::Hang || c == Class::Crash
        || c == Class::Setup;
}

QString trialFileName(Kind kind, quint32 seed)
{
    // For example, BootScreen with seed 7 gives "bootscreen-7.tbs".
    return QStringLiteral("%1-%2.%3").arg(kindName(kind)).arg(seed).arg(suffixOf(kind));
}

Outcome runFileTrial(Kind kind, quint32 seed, const QString &keepFolder, const Watchdog &watchdog)
{
    // The trial's random sequence; the kinds' streams start at 0x40, apart from the fault campaign's.
    QRandomGenerator random(CampaignCommon::trialSeed(seed, quint64(kind) + 0x40));
    TrialRig rig(watchdog);
    const QString name = trialFileName(kind, seed);
    const PlaceFile place = [&](const QByteArray &content) {
        // A keep file that can't be opened is skipped silently; the trial still runs on the copy
        // the rig places.
        if (!keepFolder.isEmpty()) {
            QFile kept(QDir(keepFolder).filePath(name));
            if (kept.open(QIODevice::WriteOnly))
                kept.write(content);
        }
        return rig.placeFile(name, content);
    };
    try {
        switch (kind) {
        case Kind::FirmwareHex:
            return firmwareTrial(rig, false, random, place);
        case Kind::FirmwareTff:
            return firmwareTrial(rig, true, random, place);
        case Kind::Settings:
            return settingsTrial(rig, random, place);
        case Kind::BootScreen:
            return bootScreenTrial(rig, random, place);
        }
    } catch (const TrialHung &hung) {
        return {Class::Hang, QStringLiteral("hang"), hung.why};
    }
    // Reached only for a Kind value outside the four cases.
    return {Class::Setup, QStringLiteral("unknown kind"), {}};
}

} // namespace FileCampaign
