#include "personrunner.h"

#include "connectionworkflow.h"
#include "firmwareoracle.h"
#include "mainwindow.h"
#include "markercontroller.h"
#include "markersession.h"
#include "settingsfiles.h"
#include "simfaults.h"
#include "trialseed.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace PersonCampaign {

namespace {

constexpr int VersionOffset = 220;
constexpr int SettingsBytes = 512;
const QString ConnectedText = QStringLiteral("Tessary has sucessfully connected, Version");
const QString NoFirmwareText =
    QStringLiteral("The marker holds no complete firmware. Run Update Software.");

// The campaign's stream of trial seeds (trialseed.h).
constexpr quint64 PersonStream = 0x7E50;

// A step in proportion to how often a person takes it.
struct WeightedStep
{
    int weight;
    int step;
};

} // namespace

QString className(Class c)
{
    static const char *names[] = {"OK", "DIVERGED", "HANG", "CRASH"};
    return QString::fromLatin1(names[int(c)]);
}

const SampleFirmware &sampleFirmware()
{
    static const SampleFirmware sample = [] {
        SampleFirmware s;
        s.path = QStringLiteral(TESSARY_SAMPLES_DIR "/sample-firmware.tff");
        QFile file(s.path);
        if (!file.open(QIODevice::ReadOnly)) {
            s.error = QStringLiteral("cannot read ") + s.path;
            return s;
        }
        const FileCampaign::FirmwareExpectation e = FileCampaign::expectFromTff(file.readAll());
        if (e.verdict != FileCampaign::FirmwareExpectation::Verdict::Accept) {
            s.error = QStringLiteral("the rules refuse the sample firmware: ") + e.reason;
            return s;
        }
        for (quint16 w : e.program)
            s.program.append(w);
        for (int b : e.eeprom)
            s.eeprom.append(b);
        return s;
    }();
    return sample;
}

PersonRun::PersonRun(quint32 seed, const RunSettings &settings)
    : m_seed(seed), m_settings(settings), m_random(CampaignCommon::trialSeed(seed, PersonStream)), m_rig(CampaignCommon::Watchdog{})
{
}

Outcome PersonRun::run()
{
    QString why;
    if (!setUp(&why)) {
        m_outcome.cls = Class::Crash;
        m_outcome.findings.append({QStringLiteral("the run could not start"), why});
        return m_outcome;
    }
    startAgain();
    for (int i = 1; i <= m_settings.steps && !m_rig.hung(); ++i) {
        m_stepNumber = i;
        switch (drawStep()) {
        case Step::EditByKeys: editStep(m_random.bounded(10) < 6 ? Edit::Type : Edit::Arrows); break;
        case Step::WheelOverUnfocused: editStep(Edit::WheelUnfocused); break;
        case Step::WheelOverFocused: editStep(Edit::WheelFocused); break;
        case Step::Sync: syncStep(); break;
        case Step::SaveSettings: saveStep(); break;
        case Step::LoadSettings: loadStep(); break;
        case Step::BootScreen: bootScreenStep(); break;
        case Step::UpdateSoftware: updateStep(); break;
        case Step::Connect: connectStep(); break;
        case Step::Disconnect: disconnectStep(); break;
        case Step::Options: optionsStep(); break;
        case Step::Close: closeStep(); break;
        case Step::Cable: cableStep(); break;
        }
        if (!m_rig.hung() && windowClosed())
            startAgain();
        m_outcome.steps = i;
    }
    if (m_rig.hung()) {
        m_outcome.cls = Class::Hang;
        m_outcome.findings.prepend(
            {QStringLiteral("hang"), QStringLiteral("step %1: %2").arg(m_stepNumber).arg(m_rig.hungWhy())});
    }
    return m_outcome;
}

bool PersonRun::setUp(QString *why)
{
    if (!m_rig.ready(why))
        return false;
    const SampleFirmware &sample = sampleFirmware();
    if (!sample.error.isEmpty()) {
        *why = sample.error;
        return false;
    }
    m_firmwareFile = sample.path;
    // One run in four the system's list of ports lacks the marker's adapter, and the tool is
    // started with its port named.
    m_rig.listMarkerPort(m_random.bounded(4) != 0);
    drawMarker();
    m_truth = std::make_unique<MarkerTruth>(m_rig.marker.memory(), sample.program);
    const QString noEntry = m_truth->checkBothHaveEntries();
    if (!noEntry.isEmpty()) {
        *why = noEntry;
        return false;
    }

    // Boot screens the person made with the editor: 512 lines of a byte each.
    const QDir folder(m_rig.folder());
    for (int n = 1; n <= 3; ++n) {
        QByteArray bytes(512, Qt::Uninitialized);
        QByteArray text;
        for (char &b : bytes) {
            b = char(m_random.bounded(256));
            text += QByteArray::number(quint8(b)) + '\n';
        }
        const QString path = folder.filePath(QStringLiteral("screen-%1.tbs").arg(n));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
            *why = QStringLiteral("cannot write ") + path;
            return false;
        }
        m_bootScreenFiles.append(path);
        m_bootScreens.append(bytes);
    }
    m_rig.marker.setFaults(lineFaults());
    return true;
}

// The marker's own settings (values its pages show as they are), bytes no control holds and
// a boot screen at random, so that whatever a step writes where it must not shows; the
// firmware's version as shipped.
void PersonRun::drawMarker()
{
    QByteArray &eeprom = m_rig.marker.memory().eeprom();
    const FileCampaign::Settings::Values settings = FileCampaign::drawMarkerSettings(m_random);
    QList<bool> bound(SettingsBytes, false);
    for (const PageControl &c : pageControls())
        bound[c.entry] = true;
    for (int i = 0; i < eeprom.size(); ++i) {
        if (i >= VersionOffset && i < VersionOffset + 3)
            continue;
        eeprom[i] = char(i < SettingsBytes && bound[i] ? settings[size_t(i)] : int(m_random.bounded(256)));
    }
}

// A person mostly clicks what the window offers: Sync after an edit, the marker's actions
// while connected, Connect while not; now and then a button that is greyed out.
PersonRun::Step PersonRun::drawStep()
{
    MainWindow &window = m_rig.window();
    const auto offered = [&window](const char *action, int weight) {
        const QAction *a = window.findChild<QAction *>(QLatin1String(action));
        return a && a->isEnabled() ? weight : 1;
    };
    const WeightedStep steps[] = {
        {18, int(Step::EditByKeys)},
        {7, int(Step::WheelOverUnfocused)},
        {3, int(Step::WheelOverFocused)},
        {offered("actionWrite_Settings_to_Board", 25), int(Step::Sync)},
        {4, int(Step::SaveSettings)},
        {5, int(Step::LoadSettings)},
        {offered("actionLoad_Custom_Boot_Screen", 7), int(Step::BootScreen)},
        {offered("actionWrite_Device", 9), int(Step::UpdateSoftware)},
        {offered("action_Bootloader_Mode", 14), int(Step::Connect)},
        {offered("actionDisconnect", 4), int(Step::Disconnect)},
        {4, int(Step::Options)},
        {3, int(Step::Close)},
        {3, int(Step::Cable)},
    };
    int total = 0;
    for (const WeightedStep &s : steps)
        total += s.weight;
    int pick = int(m_random.bounded(quint32(total)));
    for (const WeightedStep &s : steps) {
        if (pick < s.weight)
            return Step(s.step);
        pick -= s.weight;
    }
    return Step::EditByKeys;
}

SimFaults PersonRun::lineFaults() const
{
    SimFaults f;
    f.seed = m_seed * 7919u + quint32(m_faultRound);
    const double each = m_settings.byteRate / 3;
    f.corruptRate = f.dropRate = f.insertRate = each;
    f.hostCorruptRate = f.hostDropRate = f.hostInsertRate = each;
    return f;
}

bool PersonRun::connected()
{
    return m_rig.window().controller().connection().state().connected;
}

bool PersonRun::sessionHeld()
{
    return m_rig.window().controller().session().isBusy();
}

bool PersonRun::windowClosed()
{
    return !m_rig.window().isVisible();
}

bool PersonRun::saidFailure() const
{
    for (const PersonAtTool::Box &b : m_rig.person.boxes) {
        if (b.icon == PersonInterface::Icon::Critical || b.icon == PersonInterface::Icon::Warning)
            return true;
    }
    for (const QString &s : m_rig.person.statuses) {
        if (s.contains(QLatin1String("rror")))
            return true;
    }
    return false;
}

void PersonRun::diverge(const QString &cause, const QString &detail)
{
    if (!m_stepFindings.contains(cause))
        m_stepFindings << cause;
    m_outcome.cls = Class::Diverged;
    for (const Finding &f : std::as_const(m_outcome.findings)) {
        if (f.cause == cause)
            return;
    }
    m_outcome.findings.append({cause, QStringLiteral("step %1: %2").arg(m_stepNumber).arg(detail)});
}

void PersonRun::startStep()
{
    m_rig.newStep();
    m_rig.person.newStep();
    m_stepFindings.clear();
    m_pagesAtStart = m_pages;
    m_connectedAtStart = connected();
    m_firmwareAtStart = m_truth->firmware;
    m_programRequestsAtStart = m_rig.cable().programRequests();
    m_pulledDuringStep = false;
    m_connectRan = false;
    m_updateFailed = false;
    m_editedDuringOperation = false;
}

// The tool starts (the run's first step, and after the window was closed): the pages as the
// window opens them, nothing unsynced, then the connect it makes by itself.
void PersonRun::startAgain()
{
    m_rig.newStep();
    m_rig.person.newStep();
    m_stepFindings.clear();
    m_pages = initialPages();
    m_unsynced = Unsynced::No;
    m_pagesAtStart = m_pages;
    m_connectedAtStart = false;
    m_firmwareAtStart = m_truth->firmware;
    m_pulledDuringStep = false;
    m_connectRan = true;
    m_updateFailed = false;
    m_editedDuringOperation = false;
    if (m_stepNumber == 0) {
        m_rig.startTool();
    } else {
        m_rig.restartTool();
        count(QStringLiteral("windows closed and the tool started again"));
    }
    m_programRequestsAtStart = m_rig.cable().programRequests();
    checkEepromUnchanged(QStringLiteral("starting the tool"));
    checkProgram(false);
    endStep(QStringLiteral("the tool starts"));
}

// What every step ends with: the marker's memory and what the window said were checked by the
// step itself; here the connects it made, the firmware words, the pages and the synced claim.
void PersonRun::endStep(const QString &what)
{
    QCoreApplication::processEvents();
    checkConnects();
    checkFirmwareWords();
    checkPages(what);
    checkSyncedClaim();
    QString line = QStringLiteral("step %1: %2 -> %3").arg(m_stepNumber).arg(what, m_rig.person.said());
    for (const QString &cause : std::as_const(m_stepFindings))
        line += QStringLiteral("  ** ") + cause;
    m_outcome.log << line;
}

void PersonRun::checkEepromUnchanged(const QString &step)
{
    const QByteArray &actual = m_rig.marker.memory().eeprom();
    if (actual == m_truth->eeprom)
        return;
    diverge(QStringLiteral("EEPROM changed by a step that writes none"),
            step + QStringLiteral(": ") + eepromDifference(actual, m_truth->eeprom));
    m_truth->eeprom = actual;
}

void PersonRun::checkProgram(bool mayChange)
{
    const MarkerTruth::Firmware before = m_truth->firmware;
    const QString wrong = m_truth->checkProgramAndConfig(m_rig.marker.memory(), mayChange);
    if (!wrong.isEmpty())
        diverge(QStringLiteral("program memory, bootloader or configuration changed"), wrong);
    if (m_truth->firmware == MarkerTruth::Firmware::Unfinished && before != m_truth->firmware)
        diverge(QStringLiteral("the firmware's entry stands over program memory that is no whole firmware"),
                QStringLiteral("after ") + MarkerTruth::firmwareName(before));
}

// A connect that got through (the window is connected after a step that connected: Connect,
// the tool starting, the reconnect after an update) read the marker's settings and its
// firmware's entry and showed them: the pages are what the rules make of that record; over a
// blank entry it says "no complete firmware" and reports no version, else the version it
// reports is the one the EEPROM holds. A connect that could not have read them (the device
// went unidentified because its replies stopped, or the cable was pulled while it ran) must
// report no version. The reconnect after an update may leave the settings unsynced where the
// record changed the pages.
void PersonRun::checkConnects()
{
    QString claimed;
    for (const QString &s : m_rig.person.statuses) {
        if (s.startsWith(ConnectedText))
            claimed = s.mid(ConnectedText.size());
    }
    const ConnectionState &state = m_rig.window().controller().connection().state();
    const bool through = m_connectRan && state.connected;
    if (claimed.isNull() && !through)
        return;
    if (!claimed.isNull())
        count(QStringLiteral("connects that said they succeeded"));
    Values shown{};
    readPages(m_rig.window(), &shown, nullptr);
    const bool unidentified = !state.profileKnown;
    const bool cut = m_pulledDuringStep && m_rig.cablePulled();
    if (unidentified || cut) {
        if (!claimed.isNull())
            diverge(QStringLiteral("the connect reported a version it never read"),
                    QStringLiteral("\"Version%1\" after %2")
                        .arg(claimed, unidentified ? QStringLiteral("the device went unidentified")
                                                   : QStringLiteral("the cable was pulled")));
        m_pages = shown;
        return;
    }
    const bool incomplete = m_truth->firmware == MarkerTruth::Firmware::Incomplete;
    if (incomplete) {
        count(QStringLiteral("connects over a blank entry"));
        if (!claimed.isNull())
            diverge(QStringLiteral("the connect called a marker without complete firmware fine"),
                    QStringLiteral("\"%1%2\" over program memory that holds %3")
                        .arg(ConnectedText, claimed, MarkerTruth::firmwareName(m_truth->firmware)));
        if (through && !saidNoFirmware())
            diverge(QStringLiteral("a connect over a blank entry did not say \"no complete firmware\""),
                    m_rig.person.said());
    } else if (!claimed.isNull() && claimed != m_truth->versionText()) {
        diverge(QStringLiteral("the connect reported a version the marker does not hold"),
                QStringLiteral("\"Version%1\" over EEPROM version bytes %2").arg(claimed, m_truth->versionText()));
    }
    const Values before = m_pages;
    Values record{};
    for (int i = 0; i < int(record.size()); ++i)
        record[size_t(i)] = quint8(m_truth->eeprom.at(i));
    m_pages = afterApply(before, record);
    if (shown != m_pages) {
        diverge(QStringLiteral("the connect showed settings the marker does not hold"),
                differences(shown, m_pages).mid(0, 6).join(QStringLiteral(", ")));
        m_pages = shown;
    }
    if (m_connectedAtStart && m_pages != before && m_unsynced == Unsynced::No)
        m_unsynced = Unsynced::Maybe;
}

bool PersonRun::saidNoFirmware() const
{
    for (const PersonAtTool::Box &b : m_rig.person.boxes) {
        if (b.text.contains(NoFirmwareText))
            return true;
    }
    return m_rig.person.sawStatus(NoFirmwareText);
}

// "No complete firmware" over a blank entry; over an entry that is there only after an update
// that did not succeed and sent the marker a request to erase or write program memory (the
// tool cannot tell whether one that went unanswered was carried out). An update that did not
// succeed and left the entry blank that was there must say so.
void PersonRun::checkFirmwareWords()
{
    const bool said = saidNoFirmware();
    const bool incomplete = m_truth->firmware == MarkerTruth::Firmware::Incomplete;
    const bool mayHaveErased = m_updateFailed && m_rig.cable().programRequests() > m_programRequestsAtStart;
    if (said && !incomplete && !mayHaveErased)
        diverge(QStringLiteral("said \"no complete firmware\" over a complete one"),
                QStringLiteral("program memory holds ") + MarkerTruth::firmwareName(m_truth->firmware));
    if (m_updateFailed && incomplete && m_firmwareAtStart != MarkerTruth::Firmware::Incomplete && !said)
        diverge(QStringLiteral("an update that left no complete firmware did not say so"),
                m_rig.person.said());
}

void PersonRun::checkPages(const QString &after)
{
    Values shown{};
    QString missing;
    if (!readPages(m_rig.window(), &shown, &missing)) {
        diverge(QStringLiteral("a settings control is missing"), missing);
        return;
    }
    if (shown == m_pages)
        return;
    diverge(QStringLiteral("the pages differ from what the rules make of the person's steps"),
            after + QStringLiteral(": ") + differences(shown, m_pages).join(QStringLiteral(", ")));
    m_pages = shown;
}

void PersonRun::markUnsynced(UnsyncedBy by)
{
    m_unsynced = Unsynced::Must;
    m_unsyncedBy = by;
}

// The window may call the settings synced only when the marker holds what the pages show.
void PersonRun::checkSyncedClaim()
{
    if (m_unsynced != Unsynced::Must)
        return;
    const ConnectionState &state = m_rig.window().controller().connection().state();
    if (!state.settingsSynced)
        return;
    switch (m_unsyncedBy) {
    case UnsyncedBy::EditWhileSyncing:
        diverge(QStringLiteral("an edit made while Sync ran is called synced"),
                QStringLiteral("settingsSynced is true; the pages show %1, the marker what they showed before")
                    .arg(differences(m_pages, m_pagesAtStart).mid(0, 6).join(QStringLiteral(", "))));
        break;
    case UnsyncedBy::LoadedFile:
        diverge(QStringLiteral("settings loaded from a file are called synced"),
                QStringLiteral("settingsSynced is true after Load Settings changed the pages while connected"));
        break;
    case UnsyncedBy::Edit:
        diverge(QStringLiteral("an edit is called synced"),
                QStringLiteral("settingsSynced is true after an edit while connected"));
        break;
    }
    // From here the oracle goes by the window's word, so that the finding is made once.
    m_unsynced = Unsynced::No;
}

Outcome runPerson(quint32 seed, const RunSettings &settings)
{
    PersonRun run(seed, settings);
    return run.run();
}

} // namespace PersonCampaign
