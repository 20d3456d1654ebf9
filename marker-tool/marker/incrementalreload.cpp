#include "incrementalreload.h"

#include "connectionworkflow.h"
#include "importedimage.h"
#include "deviceactions.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "firmwareupdate.h"
#include "hexfilereader.h"
#include "heximportstep.h"
#include "linkclock.h"
#include "markersession.h"
#include "memoryimage.h"
#include "personinterface.h"
#include "reloadwindow.h"
#include "tooltitle.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcReload, "tessary.reload")

namespace {

// Seconds as a text stream prints a double by default: up to six significant digits.
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 6);
}

} // namespace

IncrementalReload::IncrementalReload(MarkerSession &session, ConnectionWorkflow &connection,
                                     FirmwareUpdate &update, DeviceActions &actions)
    : m_session(session)
    , m_connection(connection)
    , m_update(update)
    , m_actions(actions)
    , m_schedule([this](int delayMs, std::function<void()> work) {
        QTimer::singleShot(delayMs, &m_context, std::move(work));
    })
    , m_sizeWait(LinkClock::steady(), m_schedule)
{
}

IncrementalReload::~IncrementalReload()
{
    stopWatching();
}

void IncrementalReload::setTiming(const LinkClock &clock, StableSizeWait::Schedule schedule)
{
    m_schedule = std::move(schedule);
    m_sizeWait.setTiming(clock, m_schedule);
}

void IncrementalReload::setEnabled(bool on)
{
    m_enabled = on;
    if (!on) {
        dropWaitingChange();
        stopWatching();
    } else if (!m_watcher) {
        watch();
    }
}

void IncrementalReload::watchFile(const QString &fileName)
{
    m_fileName = fileName;
    m_watchedPath = fileName;
    watch();
}

void IncrementalReload::watch()
{
    stopWatching();
    if (!m_enabled || m_watchedPath.isEmpty())
        return;
    m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{m_watchedPath});
    // A change being handled listens again when it ends.
    if (m_stage == Stage::Idle)
        listenForChanges();
}

void IncrementalReload::stopWatching()
{
    if (!m_watcher)
        return;
    stopListening();
    m_watcher.reset();
}

void IncrementalReload::stopListening()
{
    QObject::disconnect(m_listening);
    QObject::disconnect(m_listeningForReturn);
}

void IncrementalReload::listenForChanges()
{
    if (!m_watcher)
        return;
    stopListening();
    const QString folder = QFileInfo(m_watchedPath).absolutePath();
    if (QFileInfo::exists(m_watchedPath)) {
        // A save that replaces the file (write a copy, rename it over) ends the watch of the
        // old file: the new one is watched in its place.
        if (m_watcher->files().isEmpty())
            m_watcher->addPath(m_watchedPath);
        if (m_watcher->directories().contains(folder))
            m_watcher->removePath(folder);
    } else if (!m_watcher->directories().contains(folder)) {
        // A save that deletes the file and writes it again later: the folder shows when a
        // file of that name is back.
        if (!m_watcher->addPath(folder))
            qCWarning(lcReload, "Cannot watch %s for %s to come back", qPrintable(folder),
                      qPrintable(m_watchedPath));
    }
    m_listening = QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, &m_context,
                                   [this](const QString &path) { modifiedFile(path); });
    m_listeningForReturn =
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &m_context,
                         [this, folder](const QString &changed) {
                             if (changed == folder && QFileInfo::exists(m_watchedPath))
                                 modifiedFile(m_watchedPath);
                         });
}

void IncrementalReload::dropWaitingChange()
{
    if (m_stage == Stage::Idle || m_stage == Stage::Writing)
        return;
    m_sizeWait.cancel();
    if (m_stage == Stage::Settling)
        m_window->setTitle(m_titleAfter);
    m_stage = Stage::Idle;
}

void IncrementalReload::forgetFile()
{
    dropWaitingChange();
    m_window->setTitle(toolTitle());
    // A reload being written goes on to its end, which leaves this title.
    m_titleAfter = toolTitle();
    m_watchedPath.clear();
    stopWatching();
    m_session.deviceImage().blank();
    m_session.person().status(QString());
}

void IncrementalReload::modifiedFile(const QString &path)
{
    Q_UNUSED(path);
    // The watcher's signal can arrive again while the first change is still being handled
    // (from an event served while the marker is written, or behind a dialog): once is enough.
    if (m_stage != Stage::Idle || m_watchedPath.isEmpty())
        return;
    m_stage = Stage::Queued;
    ++m_change;
    stopListening();
    // What the marker is doing when the change arrives finishes first.
    whenIdle(&IncrementalReload::begin);
}

void IncrementalReload::whenIdle(Step step)
{
    const quint64 change = m_change;
    if (!stillHandling(change))
        return;
    if (!m_session.isBusy()) {
        (this->*step)();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_session.runWhenIdle([this, alive, change, step] {
        if (alive.expired() || !stillHandling(change))
            return;
        // Not inside the operation that just released the marker: it may have steps of its own
        // left (a reconnect). The next turn of the event loop goes on.
        m_schedule(0, [this, alive, change, step] {
            if (!alive.expired() && stillHandling(change))
                whenIdle(step);
        });
    });
}

void IncrementalReload::begin()
{
    const bool connectWasOn = m_connection.state().connectHeld();
    m_runModeWasOn = m_window->runMode();
    m_titleAfter = m_window->title();
    m_window->setTitle(QStringLiteral("Bootloading..."));
    m_stage = Stage::Settling;
    m_lastOutcome = Outcome::None;
    if (!connectWasOn)
        m_connection.connect();
    settleThenReload();
}

void IncrementalReload::settleThenReload()
{
    const quint64 change = m_change;
    m_sizeWait.start(m_fileName, [this, change] {
        if (stillHandling(change))
            whenIdle(&IncrementalReload::reload);
    });
}

IncrementalReload::FileStamp IncrementalReload::FileStamp::of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void IncrementalReload::reload()
{
    m_stage = Stage::Writing;
    LinkTimer timer(m_session.link().clock());
    MemoryImage image = MemoryImage::blankFor(&m_session.profile());
    m_lastOutcome = reloadModifiedFile(image);
    finish(timer.elapsedMs());
}

void IncrementalReload::finish(qint64 reloadMs)
{
    // Saved again after the file was read: the marker holds an older version than the file.
    if (m_watcher && m_read && FileStamp::of(m_fileName) != *m_read) {
        qCInfo(lcReload, "%s changed during the reload; reloading it", qPrintable(m_fileName));
        m_stage = Stage::Settling;
        settleThenReload();
        return;
    }
    m_stage = Stage::Idle;
    listenForChanges();
    m_window->setTitle(m_titleAfter);
    if (m_lastOutcome == Outcome::Updated && m_runModeWasOn) {
        m_window->setRunMode(true);
        m_session.person().status(QStringLiteral("Update success (") + seconds(reloadMs)
                                  + QStringLiteral("s)"));
    }
}

IncrementalReload::Outcome IncrementalReload::reloadModifiedFile(MemoryImage &newImage)
{
    PersonInterface &person = m_session.person();
    const DeviceProfile &profile = m_session.profile();
    m_read = FileStamp::of(m_fileName);
    if (!QFileInfo::exists(m_watchedPath)) {
        m_titleAfter = versionedToolTitle();
        return Outcome::FileGone;
    }
    HexFileReader reader;
    const int imported = reader.importFile(m_fileName, newImage, profile);
    if (imported == HexFileReader::CannotOpen) {
        person.status(QStringLiteral("Could not open file: ") + m_fileName);
        return Outcome::FileUnreadable;
    }
    // A file with a bad record or no data for this device (often one caught mid-save) is never
    // written; the next save brings another reload.
    if (imported != HexFileReader::Success) {
        person.status(QStringLiteral("Failed to import: ") + reader.errorText());
        return Outcome::ImportFailed;
    }
    ImportedImage facts;
    if (completeImportedImage(m_session, reader, newImage, m_fileName, &facts) != Result::Success)
        return Outcome::ImportFailed;
    if (!m_connection.state().connectHeld()) {
        m_connection.breakReset();
        return Outcome::HeldInReset;
    }
    if (!prepareFirmwareEntry(m_session, newImage, m_fileName))
        return Outcome::ImportFailed;

    // Configuration bits the file does not carry are not written, nor checked afterwards: the
    // marker keeps its own.
    WriteOptions &options = m_session.writeOptions();
    const bool configHeldBack = options.writeConfig && !reader.hasConfig();
    if (configHeldBack)
        options.writeConfig = false;

    MemoryImage &deviceImage = m_session.deviceImage();
    const MemoryImage previous(deviceImage);
    const bool previousGaveSettings = m_session.imageGivesSettings();
    deviceImage = newImage;
    m_session.setImageGivesSettings(facts.givesSettings);
    Outcome outcome = Outcome::UpdateFailed;
    if (m_update.writeImage(&previous) == Result::Success) {
        if (m_update.lastCancelled()) {
            // Nothing was written: the device image still describes the marker.
            deviceImage = previous;
            m_session.setImageGivesSettings(previousGaveSettings);
            outcome = Outcome::Cancelled;
        } else {
            outcome = m_actions.verifyDevice(false, false) == Result::Success
                ? Outcome::Updated
                : Outcome::VerifyFailed;
        }
    }

    if (configHeldBack)
        options.writeConfig = true;
    return outcome;
}
