#pragma once

#include "markertruth.h"
#include "pagebook.h"
#include "personrun.h"
#include "toolrig.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <functional>

struct SimFaults;

// The run behind runPerson(): the rig, the person's random choices and the oracle's state, and
// the steps. Each step does what a person does through the window and then holds the marker's
// memory and everything the window said against the rules:
//
// - The marker's settings change only by a Sync that said it succeeded (then they hold what
//   the pages showed when Sync started, and every byte no control holds keeps what the marker
//   held), by an update answered Yes that said it succeeded (the firmware's settings), or by a
//   boot screen download that said it succeeded (its upper half). An operation that did not
//   say it succeeded leaves them, or changes only the bytes it writes (to their new values),
//   and then the window said it failed. Program memory changes only in an update; when the
//   update said it succeeded it holds the firmware. The bootloader and configuration never.
// - The pages show what the rules make of the person's edits and of every record applied to
//   them (a connect, a loaded file); the wheel over a control without focus changes nothing.
// - The window calls the settings synced only when the marker holds what the pages show: an
//   edit while connected leaves them unsynced until a Sync that started after it succeeded;
//   closing and disconnecting ask while they are unsynced.
// - A connect that got through shows the marker's settings and reports the version its EEPROM
//   holds, and none when it could not have read it; over a blank firmware entry it says "no
//   complete firmware" and reports no version. Those words come only over a blank entry, or
//   after an update that did not succeed and may have erased; such an update that did leave
//   the entry blank says them.
namespace PersonCampaign {

class PersonRun
{
public:
    PersonRun(quint32 seed, const RunSettings &settings);
    Outcome run();

private:
    // Whether the marker may hold other settings than the pages show: no; maybe (the window
    // may say either); it must (the window must not call them synced).
    enum class Unsynced { No, Maybe, Must };
    // What made the settings unsynced last, for the finding when the window says otherwise.
    enum class UnsyncedBy { Edit, LoadedFile, EditWhileSyncing };
    // Steps a person takes between operations.
    enum class Step {
        EditByKeys,
        WheelOverUnfocused,
        WheelOverFocused,
        Sync,
        SaveSettings,
        LoadSettings,
        BootScreen,
        UpdateSoftware,
        Connect,
        Disconnect,
        Options,
        Close,
        Cable,
    };
    // What the person does while an operation runs.
    enum class Act { None, KeyEdit, Wheel, LoadSettings, Cancel, Abort, PullCable, Stall, Close };
    // An edit of one control.
    struct Edit
    {
        enum Way { Type, Arrows, WheelFocused, WheelUnfocused };
        int control = 0; // index into pageControls()
        Way way = Type;
        int typed = 0;          // Type: the value, in entry units
        QList<int> directions;  // Arrows, wheel: +1 up, -1 down
    };
    struct Interruption
    {
        Act act = Act::None;
        quint64 atRequest = 0; // counted from the operation's start
        Edit edit;
        int savedFile = -1;    // LoadSettings
        bool ran = false;
        QString what;
    };
    // Settings files the person saved: the path and what the pages showed.
    struct SavedFile
    {
        QString path;
        Values pages;
    };

    // personrun.cpp: the run, the start, the checks common to every step.
    bool setUp(QString *why);
    void drawMarker();
    Step drawStep();
    void startStep();
    void endStep(const QString &what);
    void checkTheToolStarted();
    void checkPages(const QString &after);
    void checkSyncedClaim();
    void markUnsynced(UnsyncedBy by);
    void checkConnects();
    bool saidNoFirmware() const;
    void checkFirmwareWords();
    void checkProgram(bool mayChange);
    void checkEepromUnchanged(const QString &step);
    void diverge(const QString &cause, const QString &detail);
    void count(const QString &what) { ++m_outcome.tally[what]; }
    bool connected();
    // An operation holds the marker (the session is busy).
    bool sessionHeld();
    bool saidFailure() const;
    bool windowClosed();
    void startAgain();
    SimFaults lineFaults() const;

    // settingssteps.cpp: edits, the wheel, settings files.
    Edit drawEdit(Edit::Way way);
    void editStep(Edit::Way way);
    // Does the edit and holds the pages against the rules; mid-operation an edit the window
    // refuses is allowed. Returns a description.
    QString doEdit(const Edit &edit, bool midOperation);
    void saveStep();
    void loadStep();
    QString doLoad(int savedFile, bool midOperation);
    void checkSavedFile(const SavedFile &file);

    // markersteps.cpp: operations on the marker, and what the person does while they run.
    void syncStep();
    void bootScreenStep();
    void updateStep();
    void connectStep();
    void disconnectStep();
    Interruption drawInterruption(int span);
    // Runs the action with the interruption armed; what happened, for the log.
    QString operate(const std::function<void()> &action, Interruption &interruption);
    void act(Interruption &interruption);
    // A failed operation may have left bytes of onSuccess in [from, to), nothing else.
    void checkEepromAfter(const QByteArray &onSuccess, bool succeeded, const QString &operation,
                          int from, int to);

    // toolsteps.cpp: the Options dialog, closing the tool, the cable.
    void optionsStep();
    void closeStep();
    void cableStep();

    quint32 m_seed;
    RunSettings m_settings;
    QRandomGenerator m_random;
    ToolRig m_rig;
    Outcome m_outcome;

    // The oracle.
    std::unique_ptr<MarkerTruth> m_truth;
    Values m_pages{};
    Unsynced m_unsynced = Unsynced::No;
    UnsyncedBy m_unsyncedBy = UnsyncedBy::Edit;
    bool m_writeEeprom = true;
    QList<SavedFile> m_savedFiles;
    QList<QString> m_bootScreenFiles;
    QList<QByteArray> m_bootScreens;
    QString m_firmwareFile;
    QStringList m_stepFindings;
    // Within a step: what it started from, and edits made while an operation ran.
    Values m_pagesAtStart{};
    bool m_connectedAtStart = false;
    MarkerTruth::Firmware m_firmwareAtStart = MarkerTruth::Firmware::Shipped;
    quint64 m_programRequestsAtStart = 0;
    bool m_pulledDuringStep = false;
    // The step ran a connect (Connect clicked while offered, the reconnect of an update).
    bool m_connectRan = false;
    // The step ran an update that did not say it succeeded.
    bool m_updateFailed = false;
    bool m_editedDuringOperation = false;
    int m_stepNumber = 0;
    int m_faultRound = 0;
    // The simulated bootloader stalls once in its life: a stall later is a pulled cable.
    bool m_stallSpent = false;
};

// The sample firmware as the rules read it: its program words below the bootloader after the
// reset jump moved, and its EEPROM bytes (-1 where it gives none).
struct SampleFirmware
{
    QString path;
    QList<quint32> program;
    QList<int> eeprom;
    QString error;
};
const SampleFirmware &sampleFirmware();

} // namespace PersonCampaign
