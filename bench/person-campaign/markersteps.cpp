// The steps that work on the marker (Sync, the boot screen, Update Software, Connect,
// Disconnect) and what the person does while one of them runs.
#include "personrunner.h"

#include "connectionworkflow.h"
#include "mainwindow.h"
#include "markercontroller.h"
#include "simfaults.h"
#include "windowperson.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>

namespace PersonCampaign {

namespace {

// Requests an operation sends on a clean line (about), so that what the person does while it
// runs lands within it.
constexpr int ConnectSpan = 3;
constexpr int SyncSpan = 2;
constexpr int BootScreenSpan = 2;
// The settings entry of "Custom Boot Screen" (1: on).
constexpr int CustomBootScreenEntry = 56;
constexpr int UpdateSpan = 36;

// Four operations in ten have the person do something while they run.
constexpr int InterruptedPercent = 40;

QAction *actionOf(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

QString enabledNote(const QAction *action)
{
    return action->isEnabled() ? QString() : QStringLiteral(" (disabled)");
}

} // namespace

// Returns a default Interruption unless a draw from 0 to 99 falls below 40. Otherwise a weighted
// pick chooses the act: the weights total 95, and the pick is reduced by each weight until it
// falls below one. For example, a pick of 40 passes KeyEdit (leaving 15) and Wheel (leaving 7),
// then lands on LoadSettings. The request the act lands on is then drawn, and what the person
// means to do is set up.
PersonRun::Interruption PersonRun::drawInterruption(int span)
{
    Interruption i;
    if (int(m_random.bounded(100)) >= InterruptedPercent)
        return i;
    struct Weighted
    {
        int weight;
        Act act;
    };
    static const Weighted acts[] = {
        {25, Act::KeyEdit},   {8, Act::Wheel},      {8, Act::LoadSettings}, {12, Act::Cancel},
        {12, Act::Abort},     {12, Act::PullCable}, {12, Act::Stall},       {6, Act::Close},
    };
    int total = 0;
    for (const Weighted &w : acts)
        total += w.weight;
    int pick = int(m_random.bounded(quint32(total)));
    for (const Weighted &w : acts) {
        if (pick < w.weight) {
            i.act = w.act;
            break;
        }
        pick -= w.weight;
    }
    // Once a stall has taken effect in this run, a later Stall draw becomes a cable pull, so each
    // run stalls at most once.
    if (i.act == Act::Stall && m_stallSpent)
        i.act = Act::PullCable;
    // This is 1-based within the operation's requests: with SyncSpan 2 it is request 1 or 2.
    i.atRequest = 1 + m_random.bounded(quint32(span));
    // What the person means to do; act() tells what came of it.
    switch (i.act) {
    case Act::KeyEdit:
        // Six edits in ten are typed, and the rest use the arrow keys.
        i.edit = drawEdit(m_random.bounded(10) < 6 ? Edit::Type : Edit::Arrows);
        i.what = QStringLiteral("an edit of ") + pageControls().at(i.edit.control).objectName;
        break;
    case Act::Wheel:
        i.edit = drawEdit(Edit::WheelUnfocused);
        i.what = QStringLiteral("the wheel over ") + pageControls().at(i.edit.control).objectName;
        break;
    case Act::LoadSettings:
        // This is -1 when nothing has been saved yet, and is passed on to doLoad as it stands.
        i.savedFile = m_savedFiles.isEmpty() ? -1 : int(m_random.bounded(quint32(m_savedFiles.size())));
        i.what = QStringLiteral("Load Settings");
        break;
    case Act::Close:
        // The exit prompt is answered Close for draws 1 to 3 of 0 to 3, and Cancel for 0. The
        // answer is stored before the operation starts, so it is in place when the prompt appears.
        m_rig.person.answers.insert(QStringLiteral("Exit without sync?"),
                                    m_random.bounded(4) ? PersonInterface::Close : PersonInterface::Cancel);
        i.what = QStringLiteral("closing the window");
        break;
    case Act::Cancel: i.what = QStringLiteral("Cancel beside the progress bar"); break;
    case Act::Abort: i.what = QStringLiteral("Abort Operation"); break;
    default:
        break;
    }
    // Stall and PullCable leave what empty here; operate() names them.
    if (!i.what.isEmpty())
        i.what += QStringLiteral(" at request %1").arg(i.atRequest);
    return i;
}

// Counts requests from the cable's count at the start. It arms the drawn act against that count,
// runs the action, delivers pending events and disarms. It returns a note with the number of
// requests sent and what the person did, marked when the operation ended before the chosen
// request.
QString PersonRun::operate(const std::function<void()> &action, Interruption &i)
{
    const quint64 start = m_rig.cable().requests();
    quint64 stallAfter = 0;
    switch (i.act) {
    case Act::None:
        break;
    case Act::Stall: {
        // The bootloader answers up to the request before, then nothing until a reset.
        SimFaults f = lineFaults();
        // A stall is set against the marker's own request count, not the cable's. For example,
        // with 100 requests served and atRequest 2, the bootloader answers request 101 and nothing
        // after it; with atRequest 1, it answers nothing more.
        stallAfter = m_rig.marker.engine().stats().requests + i.atRequest - 1;
        f.stallAfter = int(stallAfter);
        m_rig.marker.setFaults(f);
        i.what = QStringLiteral("the bootloader stalls at its request %1").arg(i.atRequest);
        break;
    }
    case Act::PullCable:
        i.what = QStringLiteral("pulls the cable at request %1").arg(i.atRequest);
        // The pull runs from the cable's request hook, and m_pulledDuringStep tells the rest of
        // the step that the line went away mid-operation.
        m_rig.atRequestOnCable(start + i.atRequest, [this, &i] {
            m_rig.pullCable();
            m_pulledDuringStep = true;
            i.ran = true;
        });
        break;
    default:
        // Other acts run through act() when the cable reaches the chosen request, while the window
        // waits on the line.
        m_rig.armAtRequest(start + i.atRequest, [this, &i] { act(i); });
        break;
    }
    action();
    QCoreApplication::processEvents();
    m_rig.disarm();
    const quint64 sent = m_rig.cable().requests() - start;
    if (i.act == Act::Stall) {
        // The stall took effect only if a request came after the last one the bootloader answered.
        i.ran = m_rig.marker.engine().stats().requests > stallAfter;
        m_stallSpent = m_stallSpent || i.ran;
        ++m_faultRound;
        // The line's own faults go back in place for the next operation, with the fault round
        // advanced.
        m_rig.marker.setFaults(lineFaults());
    }
    // This is indexed by int(i.act), with index 0 for Act::None, so its order must follow the
    // enumerators of Act.
    static const char *const acts[] = {"",
                                       "edits while an operation ran",
                                       "wheel turns while an operation ran",
                                       "Load Settings while an operation ran",
                                       "Cancel clicked while an operation ran",
                                       "Abort clicked while an operation ran",
                                       "cables pulled while an operation ran",
                                       "bootloader stalls while an operation ran",
                                       "windows closed while an operation ran"};
    if (i.ran)
        count(QLatin1String(acts[int(i.act)]));
    QString note = QStringLiteral(" [%1 requests]").arg(sent);
    if (i.act != Act::None) {
        note += QStringLiteral("; meanwhile ") + i.what
              + (i.ran ? QString() : QStringLiteral(" (the operation ended first)"));
    }
    return note;
}

// Served by the window while the operation waits on the line.
void PersonRun::act(Interruption &i)
{
    // Marks the act as having run and replaces the intended description with what actually
    // happened.
    MainWindow &window = m_rig.window();
    i.ran = true;
    const QString at = QStringLiteral(" at request %1").arg(i.atRequest);
    switch (i.act) {
    case Act::KeyEdit:
    case Act::Wheel:
        i.what = doEdit(i.edit, true) + at;
        break;
    case Act::LoadSettings:
        i.what = doLoad(i.savedFile, true) + at;
        break;
    case Act::Cancel: {
        QPushButton *cancel = window.windowPerson().cancelButton();
        const bool shown = cancel->isVisible();
        // Cancel is clicked only when it is visible; otherwise the log says it was not shown.
        if (shown)
            cancel->click();
        i.what = QStringLiteral("clicks Cancel beside the progress bar") + at
               + (shown ? QString() : QStringLiteral(" (not shown)"));
        break;
    }
    case Act::Abort: {
        QAction *abort = actionOf(window, "actionAbort_Operation");
        i.what = QStringLiteral("clicks Abort Operation") + at + enabledNote(abort);
        // Abort is triggered whether or not it is enabled, and the note records when it was
        // disabled.
        abort->trigger();
        break;
    }
    case Act::Close:
        i.what = QStringLiteral("closes the window") + at;
        // The exit prompt, if any, is answered with the Close or Cancel drawn in
        // drawInterruption().
        window.close();
        break;
    default:
        break;
    }
}

// On success, the EEPROM must equal onSuccess exactly. Otherwise, each changed byte must lie in
// [from, to) and hold what a success writes there, and any change at all must come with a shown
// failure. For example, if offset 5 was 10, onSuccess has 20, and it now holds 20, that passes; 30
// does not.
void PersonRun::checkEepromAfter(const QByteArray &onSuccess, bool succeeded,
                                 const QString &operation, int from, int to)
{
    const QByteArray actual = m_rig.marker.memory().eeprom();
    const QByteArray &before = m_truth->eeprom;
    if (succeeded) {
        if (actual != onSuccess)
            diverge(operation + QStringLiteral(" said it succeeded, and the EEPROM is not what it writes"),
                    eepromDifference(actual, onSuccess));
    } else {
        QByteArray allowed = before;
        bool changed = false;
        for (int i = 0; i < actual.size(); ++i) {
            if (actual.at(i) == before.at(i))
                continue;
            changed = true;
            if (i >= from && i < to && actual.at(i) == onSuccess.at(i))
                allowed[i] = actual.at(i);
        }
        if (allowed != actual)
            diverge(operation + QStringLiteral(" did not succeed, and wrote EEPROM bytes it does not write"),
                    eepromDifference(actual, allowed));
        else if (changed && !saidFailure())
            diverge(operation + QStringLiteral(" changed the EEPROM and did not say it failed"),
                    eepromDifference(actual, before));
    }
    // The marker's EEPROM becomes the truth even after a divergence, so one wrong write is
    // reported in this step only.
    m_truth->eeprom = actual;
}

void PersonRun::syncStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    QAction *sync = actionOf(window, "actionWrite_Settings_to_Board");
    Interruption interruption = drawInterruption(SyncSpan);
    QString what = QStringLiteral("Sync") + enabledNote(sync);
    const quint64 before = m_rig.cable().requests();
    what += operate([sync] { sync->trigger(); }, interruption);
    const quint64 sent = m_rig.cable().requests() - before;

    // The box and status texts are matched exactly as the window spells them.
    const bool succeeded = m_rig.person.sawBox(QStringLiteral("Sync Sucessful"))
                        || m_rig.person.sawStatus(QStringLiteral("Done - Settings Written Successfuly"));
    // What Sync writes: each control's value as the pages showed it when Sync started, and
    // every other settings byte as the marker holds it.
    QByteArray written = m_truth->eeprom;
    // The settings are the first 512 EEPROM bytes; bound marks the entries a page control holds.
    QList<bool> bound(512, false);
    for (const PageControl &c : pageControls()) {
        // This is the low byte of each control's value as the pages showed it when the step
        // started.
        written[c.entry] = char(m_pagesAtStart[size_t(c.entry)] & 0xFF);
        bound[c.entry] = true;
    }
    // Bytes no control holds are judged first, and on their own.
    const QByteArray &actual = m_rig.marker.memory().eeprom();
    QByteArray unbound = m_truth->eeprom;
    for (int i = 0; i < 512; ++i) {
        if (!bound[i])
            unbound[i] = actual.at(i);
    }
    // After reporting stray bytes, both the expectation and the truth take them as they are, so
    // checkEepromAfter judges only the bound bytes and does not report the same bytes twice.
    if (unbound != m_truth->eeprom) {
        diverge(QStringLiteral("Sync wrote EEPROM bytes no control holds"),
                eepromDifference(unbound, m_truth->eeprom));
        for (int i = 0; i < 512; ++i) {
            if (!bound[i])
                written[i] = actual.at(i);
        }
        m_truth->eeprom = unbound;
    }
    checkEepromAfter(written, succeeded, QStringLiteral("Sync"), 0, 512);
    // Sync must not touch program memory.
    checkProgram(false);
    if (succeeded)
        count(QStringLiteral("Syncs that said they succeeded"));
    else if (sent > 0)
        count(QStringLiteral("Syncs that failed"));

    if (succeeded) {
        // Synced only when the pages still show what was written: an edit of the person's
        // while Sync ran leaves them unsynced.
        const bool pagesMoved = m_editedDuringOperation && m_pages != m_pagesAtStart;
        m_unsynced = Unsynced::No;
        if (pagesMoved)
            markUnsynced(UnsyncedBy::EditWhileSyncing);
        // This is reported only while connected, where a disabled Sync means the window treats the
        // pages as synced.
        if (pagesMoved && connected() && !sync->isEnabled())
            diverge(QStringLiteral("an edit made while Sync ran is called synced"),
                    QStringLiteral("Sync is disabled after Sync, and the pages show %1")
                        .arg(differences(m_pages, m_pagesAtStart).join(QStringLiteral(", "))));
    }
    endStep(what);
}

void PersonRun::bootScreenStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    QAction *download = actionOf(window, "actionLoad_Custom_Boot_Screen");
    // One run in seven cancels the file dialog (pick -1); otherwise a boot screen file is chosen
    // at random.
    const int pick = m_random.bounded(7) == 0 ? -1 : int(m_random.bounded(quint32(m_bootScreenFiles.size())));
    m_rig.person.fileToOpen = pick < 0 ? QString() : m_bootScreenFiles.at(pick);
    // The offer to turn "Custom Boot Screen" on is declined: its Sync is the Sync step's to
    // judge, so the download stays a download.
    const QString offer = QStringLiteral("Show the Boot Screen?");
    m_rig.person.answers.insert(offer, PersonInterface::No);
    // This is read before the download, from the truth as it stood at the start of the step.
    const bool markerShowsIt = quint8(m_truth->eeprom.at(CustomBootScreenEntry)) == 1;
    Interruption interruption = drawInterruption(BootScreenSpan);
    QString what = QStringLiteral("Download Custom Boot Screen") + enabledNote(download)
                 + (pick < 0 ? QStringLiteral(", cancels the file dialog")
                             : QStringLiteral(", screen-%1").arg(pick + 1));
    what += operate([download] { download->trigger(); }, interruption);

    const bool succeeded = m_rig.person.sawStatus(QStringLiteral("Done - Boot Screen Sucessfully Loaded"));
    // Offered after a download exactly while the marker does not show a custom boot screen.
    if (m_rig.person.sawBox(offer) != (succeeded && !markerShowsIt))
        diverge(QStringLiteral("the offer to show the boot screen follows no download that needs it"),
                QStringLiteral("%1 after %2 download, with Custom Boot Screen %3 on the marker")
                    .arg(m_rig.person.sawBox(offer) ? QStringLiteral("offered") : QStringLiteral("not offered"),
                         succeeded ? QStringLiteral("a successful") : QStringLiteral("no"),
                         markerShowsIt ? QStringLiteral("ON") : QStringLiteral("OFF")));
    QByteArray written = m_truth->eeprom;
    // The boot screen occupies EEPROM offsets 512 to 1023; a cancelled dialog expects no change
    // there.
    if (pick >= 0)
        written.replace(512, 512, m_bootScreens.at(pick));
    // A failed download may leave a partial write only within the boot screen range.
    checkEepromAfter(written, succeeded, QStringLiteral("the boot screen download"), 512, 1024);
    checkProgram(false);
    if (succeeded)
        count(QStringLiteral("boot screens downloaded"));
    endStep(what);
}

void PersonRun::updateStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    QAction *update = actionOf(window, "actionWrite_Device");
    // Six runs in seven pick the firmware file, and six in ten answer Yes to the defaults.
    const bool chooses = m_random.bounded(7) != 0;
    const bool yes = m_random.bounded(10) < 6;
    m_rig.person.fileToOpen = chooses ? m_firmwareFile : QString();
    m_rig.person.answers.insert(QStringLiteral("Default Settings..."),
                                yes ? PersonInterface::Yes : PersonInterface::No);
    Interruption interruption = drawInterruption(UpdateSpan);
    QString what = QStringLiteral("Update Software") + enabledNote(update)
                 + (chooses ? QStringLiteral(", the sample firmware") : QStringLiteral(", cancels the file dialog"));
    what += operate([update] { update->trigger(); }, interruption);

    const bool asked = m_rig.person.sawBox(QStringLiteral("Default Settings..."));
    if (asked)
        what += yes ? QStringLiteral(", Yes to the defaults") : QStringLiteral(", No to the defaults");
    const bool succeeded = m_rig.person.sawStatus(QStringLiteral("Flash successful"));
    // A written update reconnects.
    m_connectRan = succeeded;
    // The defaults prompt must appear exactly when m_writeEeprom is on and the update gets far
    // enough to write.
    if (asked && !m_writeEeprom)
        diverge(QStringLiteral("the update asks for the defaults with that option off"), what);
    if (succeeded && m_writeEeprom && !asked)
        diverge(QStringLiteral("the update wrote without asking for the defaults"), what);

    // The firmware's settings over the marker's, where it gives them.
    QByteArray defaults = m_truth->eeprom;
    const SampleFirmware &sample = sampleFirmware();
    // A sample byte below 0 leaves the marker's byte as it is; every other byte overrides it.
    for (int i = 0; i < defaults.size() && i < sample.eeprom.size(); ++i) {
        if (sample.eeprom.at(i) >= 0)
            defaults[i] = char(sample.eeprom.at(i));
    }
    // The defaults are expected only when the prompt came and was answered Yes.
    const QByteArray written = asked && yes ? defaults : m_truth->eeprom;
    if (succeeded) {
        const QString wrong = m_truth->checkSampleWritten(m_rig.marker.memory());
        if (!wrong.isEmpty())
            diverge(QStringLiteral("the update said it succeeded over program memory that is not the firmware"),
                    wrong);
    }
    // Program memory may change only in an update that says it failed.
    checkProgram(!succeeded && saidFailure());
    checkEepromAfter(written, succeeded, QStringLiteral("Update Software"), 0, 1024);
    // This records whether the last update did not succeed.
    m_updateFailed = !succeeded;
    if (succeeded)
        count(asked && yes ? QStringLiteral("updates written, Yes to the defaults")
                           : QStringLiteral("updates written, settings kept"));
    else if (asked && !yes)
        count(QStringLiteral("updates answered No"));
    else if (saidFailure())
        count(QStringLiteral("updates that failed"));
    if (m_truth->firmware == MarkerTruth::Firmware::Incomplete)
        count(QStringLiteral("steps ending without complete firmware"));
    endStep(what);
}

void PersonRun::connectStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    QAction *connect = actionOf(window, "action_Bootloader_Mode");
    QString what;
    // With the cable pulled, six Connect steps in seven plug it back in first.
    if (m_rig.cablePulled() && m_random.bounded(7) != 0) {
        m_rig.plugInCable();
        what = QStringLiteral("plugs the cable in, ");
    }
    Interruption interruption = drawInterruption(ConnectSpan);
    what += QStringLiteral("Connect") + enabledNote(connect);
    // This is taken before the trigger: Connect is counted as having run only when its action was
    // enabled.
    m_connectRan = connect->isEnabled();
    what += operate([connect] { connect->trigger(); }, interruption);
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

void PersonRun::disconnectStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    QAction *disconnect = actionOf(window, "actionDisconnect");
    // Seven answers in ten are Yes to disconnecting without Sync. No interruption is drawn, since
    // Disconnect sends nothing to interrupt.
    const bool yes = m_random.bounded(10) < 7;
    m_rig.person.answers.insert(QStringLiteral("Disconnect without Sync?"),
                                yes ? PersonInterface::Yes : PersonInterface::No);
    const bool enabled = disconnect->isEnabled();
    QString what = QStringLiteral("Disconnect") + enabledNote(disconnect);
    disconnect->trigger();
    const bool asked = m_rig.person.sawBox(QStringLiteral("Disconnect without Sync?"));
    if (asked)
        what += yes ? QStringLiteral(", Yes to disconnecting without Sync") : QStringLiteral(", No");
    // Unsynced::Must is the only state in which a silent disconnect is a divergence, and only when
    // the action was enabled.
    if (enabled && m_unsynced == Unsynced::Must && !asked)
        diverge(QStringLiteral("disconnecting asked nothing over unsynced edits"), what);
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

} // namespace PersonCampaign
