#pragma once

#include "reloadwindow.h"
#include "stablesizewait.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ConnectionWorkflow;
class DeviceActions;
class FirmwareUpdate;
class LinkClock;
class MarkerSession;
class MemoryImage;
class QFileSystemWatcher;

// Incremental bootloading: the HEX file imported last is watched, and when it changes on disk
// it is imported again and written to the marker, only the erase blocks that differ from what
// the device image holds, without asking for a firmware file. Then the EEPROM and configuration
// are verified.
//
// A change is handled in steps that never block the window: it waits until no operation runs
// on the marker, notes the connection and shows "Bootloading..." in the title, connects when
// not connected, waits until the file's size has settled (a save still in progress), waits for
// the marker to be free again, and reloads. The watcher is not listened to meanwhile, so that
// reloads never nest; a save that landed after the file was read is found when the reload
// ends, and the file is reloaded again before the title and the result are shown. A file that
// is gone (deleted by a save that writes it anew) is watched for through its folder.
class IncrementalReload
{
public:
    // How the last reload ended.
    enum class Outcome {
        None,
        // Written, verified, reconnected.
        Updated,
        // The watched file is no longer there.
        FileGone,
        // The file cannot be opened; the marker is not touched.
        FileUnreadable,
        // The file is no usable image (a bad record, a save cut short, a reset vector that
        // cannot be moved); the marker is not touched.
        ImportFailed,
        // Not connected: the target is held in reset instead of being written.
        HeldInReset,
        // The person kept the marker's settings by answering No: nothing was written.
        Cancelled,
        // The update failed (its own texts stand).
        UpdateFailed,
        // Written, but the EEPROM or configuration check afterwards failed.
        VerifyFailed,
    };

    // The reload starts off (setEnabled) and shows itself nowhere (setWindow).
    IncrementalReload(MarkerSession &session, ConnectionWorkflow &connection,
                      FirmwareUpdate &update, DeviceActions &actions);
    ~IncrementalReload();

    IncrementalReload(const IncrementalReload &) = delete;
    IncrementalReload &operator=(const IncrementalReload &) = delete;

    // Where the reload shows itself: the window's title and its Run Mode action.
    void setWindow(ReloadWindow &window) { m_window = &window; }

    // How the waits are timed: schedule counts its delays on clock. Default: timers of the
    // event loop, on the machine's steady clock.
    void setTiming(const LinkClock &clock, StableSizeWait::Schedule schedule);

    // The "&Incremental Bootloading" option, off until turned on (markerctl and the command
    // line never turn it on: a file that changes under them is not theirs to write). Off: the file is no longer
    // watched, and a change not yet being written is dropped. On: the file imported last is
    // watched again, unless it was forgotten.
    void setEnabled(bool on);

    // The file imported last (replacing any before it), which a reload reads: watched while
    // the option is on.
    void watchFile(const QString &fileName);
    bool watching() const { return bool(m_watcher); }
    // The file imported last; empty once forgotten.
    const QString &watchedPath() const { return m_watchedPath; }

    // The "&New" action: the window's plain title, the file forgotten and no longer watched, a
    // reload still waiting dropped, the device image blank, the status bar cleared. The marker
    // is not touched.
    void forgetFile();

    // The watched file changed. Ignored while a change is being handled already.
    void modifiedFile(const QString &path);
    // A change is being handled: from its arrival until the reload has ended.
    bool reloading() const { return m_stage != Stage::Idle; }

    // Reads the watched file into newImage and writes what changed to the marker, the device
    // image serving as what the marker holds; afterwards the device image holds the file.
    Outcome reloadModifiedFile(MemoryImage &newImage);
    Outcome lastOutcome() const { return m_lastOutcome; }

private:
    // Where the change being handled has got.
    enum class Stage {
        Idle,
        // Arrived; waits until no operation holds the marker. Nothing is shown yet.
        Queued,
        // "Bootloading..." shown; the file settles and the marker comes free.
        Settling,
        // The file is read and written to the marker.
        Writing,
    };
    using Step = void (IncrementalReload::*)();
    // Runs step now when no operation holds the marker, else once it is released; a change
    // that was dropped meanwhile (forgetFile) does not go on.
    void whenIdle(Step step);
    void begin();
    // Waits for the file to settle and the marker to come free, then reloads.
    void settleThenReload();
    void reload();
    void finish(qint64 reloadMs);
    void watch();
    void stopWatching();
    void listenForChanges();
    void stopListening();
    // A change not yet being written ends here, the title as before it.
    void dropWaitingChange();
    bool stillHandling(quint64 change) const
    {
        return m_stage != Stage::Idle && change == m_change;
    }

    MarkerSession &m_session;
    ConnectionWorkflow &m_connection;
    FirmwareUpdate &m_update;
    DeviceActions &m_actions;
    UnseenReloadWindow m_unseenWindow;
    ReloadWindow *m_window = &m_unseenWindow;

    // Owns the default timers and the watcher's connection: neither outlives this object.
    QObject m_context;
    StableSizeWait::Schedule m_schedule;
    StableSizeWait m_sizeWait;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QMetaObject::Connection m_listening;
    QMetaObject::Connection m_listeningForReturn;
    QString m_fileName;
    QString m_watchedPath;

    bool m_enabled = false;
    Stage m_stage = Stage::Idle;
    // Counts arrivals, so that steps queued for a dropped change do nothing.
    quint64 m_change = 0;
    bool m_runModeWasOn = false;
    QString m_titleAfter;

    // The watched file as the last reload found it before reading: a save since then differs
    // in size or modification time (or in being there at all).
    struct FileStamp
    {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedMs = -1;

        static FileStamp of(const QString &path);
        bool operator==(const FileStamp &) const = default;
    };
    std::optional<FileStamp> m_read;
    Outcome m_lastOutcome = Outcome::None;
    // Work queued on the session may outlive this object; it checks this first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
