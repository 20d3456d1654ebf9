#pragma once

#include "aborttoken.h"
#include "bootlink.h"
#include "bootinfo.h"
#include "devicecatalog.h"
#include "deviceprofile.h"
#include "eeprombackup.h"
#include "lineadaptation.h"
#include "memoryimage.h"
#include "writeoptions.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <span>
#include <memory>

class DeviceReader;
class DeviceVerifier;
class RateNegotiation;
class DeviceWriter;
class PersonInterface;
class SerialLine;

// The one owner of a connected marker: the link, the device profile, the device and read-back
// images, the write options, the reader, writer and verifier, the abort token and the busy
// state. The controller builds one, and the workflows run on it.
//
// The operations' status texts and progress reach the person for as long as the session lives.
class MarkerSession
{
public:
    // A session on a real serial port (closed; name and rate set by the caller).
    explicit MarkerSession(PersonInterface &person);
    // A session on the given line: the in-process simulator, a test line.
    MarkerSession(std::unique_ptr<SerialLine> line, PersonInterface &person);
    ~MarkerSession();

    MarkerSession(const MarkerSession &) = delete;
    MarkerSession &operator=(const MarkerSession &) = delete;

    PersonInterface &person() { return m_person; }
    BootLink &link() { return *m_link; }
    DeviceProfile &profile() { return m_profile; }
    const DeviceProfile &profile() const { return m_profile; }
    // Read from and written to the marker; also the settings record.
    MemoryImage &deviceImage() { return m_deviceImage; }
    // The device image's EEPROM part came from a firmware file that gives settings: an update
    // may write it. False for a file without EEPROM data (the marker keeps its own).
    bool imageGivesSettings() const { return m_imageGivesSettings; }
    void setImageGivesSettings(bool gives) { m_imageGivesSettings = gives; }
    // What the marker's EEPROM holds as far as the tool knows: read at connect, then each
    // byte the tool wrote and read back. Empty while nothing was read.
    const QByteArray &markerEeprom() const { return m_markerEeprom; }
    void setMarkerEeprom(const QByteArray &bytes) { m_markerEeprom = bytes; }
    // Entries at offset (their low bytes), written to the marker and read back.
    void noteEepromWritten(qsizetype offset, std::span<const quint32> entries);

    // How a front end keeps backups of the marker's EEPROM: it saves markerEeprom() and says
    // where. None (the default): no backups are kept.
    using EepromBackupHook = std::function<EepromBackup::Saved(MarkerSession &)>;
    void setEepromBackup(EepromBackupHook hook) { m_eepromBackup = std::move(hook); }
    // Every workflow calls this inside its busy hold just before it writes EEPROM. True when
    // the backup was saved (the status text names it) or none is kept; false when it could
    // not be saved: the person has been told why, and the workflow must write nothing.
    bool backUpEeprom();
    // What a verify reads back.
    MemoryImage &readBackImage() { return m_readBack; }
    DeviceReader &reader() { return *m_reader; }
    DeviceWriter &writer() { return *m_writer; }
    DeviceVerifier &verifier() { return *m_verifier; }
    AbortToken &abortToken() { return m_abort; }
    // Packet sizes, reply waits, retries and stall recovery of the memory operations.
    LineAdaptation &lineAdaptation() { return *m_adaptation; }
    WriteOptions &writeOptions() { return m_writeOptions; }
    const BootInfo &bootInfo() const { return m_bootInfo; }

    // The Abort action: the running operation stops at its next packet boundary.
    void requestAbort() { m_abort.request(); }

    // What the operations' progress reports are about ("Reading FLASH"), until changed.
    // erasing names the erase a write does first; without it "Writing X" erases as
    // "Erasing X".
    void setActivity(const QString &what, const QString &erasing = {})
    {
        m_activity = what;
        m_erasing = erasing;
    }
    // What the erase step of the activity is called.
    QString erasingActivity() const;

    // Holds the session busy while it lives: the person's conflicting actions are disabled
    // and any other operation started meanwhile is refused. A new hold clears the abort token.
    // Steps of one workflow run under the workflow's one hold.
    class BusyGuard
    {
    public:
        BusyGuard(BusyGuard &&other) noexcept : m_session(other.m_session)
        {
            other.m_session = nullptr;
        }
        BusyGuard &operator=(BusyGuard &&) = delete;
        ~BusyGuard();
        // False when the session refused: another operation is running.
        explicit operator bool() const { return m_session != nullptr; }

    private:
        friend class MarkerSession;
        explicit BusyGuard(MarkerSession *session) : m_session(session) {}
        MarkerSession *m_session;
    };
    [[nodiscard]] BusyGuard holdBusy();
    bool isBusy() const { return m_busy; }
    // Runs work now when the session is idle, otherwise as soon as the running operation has
    // released it (a watched file that changes while the marker is being written waits).
    void runWhenIdle(std::function<void()> work);

    // Where devices.db is looked for; default: the catalog's own search.
    void setCatalogFolders(const QStringList &folders) { m_catalogFolders = folders; }

    // Fills the profile from the bootloader's report and devices.db, and sizes the reader's
    // requests for the rate; part of a workflow that holds the session busy (hold). The
    // lookup's warning, when there is one, is for the caller.
    CatalogLookup identify(const BusyGuard &hold, const BootInfo &info, qint32 bootloadBaud);
    // The line now runs at baud (a negotiated rate): the reader's requests are sized for it.
    void setLineRate(qint32 baud);
    // The search for the fastest rate the line holds, and the step down an operation's
    // recovery takes when requests keep failing (RateNegotiation::stepDown()).
    RateNegotiation &rateNegotiation() { return *m_rates; }

    // Id and revision of the device last identified (revision 0 when the bootloader reported
    // the id itself).
    const DeviceIdentity &deviceIdentity() const { return m_identity; }
    // Releases the target and closes the port; false (nothing done) while an operation runs.
    bool disconnect();
    // The same whatever runs: BREAK cleared, reset released, port closed.
    void releaseLine();

private:
    CatalogLookup identifyDevice(const BootInfo &info, qint32 bootloadBaud);
    // The device id from the target's id words, asked again once after a reset.
    DeviceIdentity readDeviceId(const BootInfo &info);
    void wireOperations();
    // The line note changed: handed to the front end, which shows it with its progress.
    void showLineNote();

    PersonInterface &m_person;
    std::unique_ptr<BootLink> m_link;
    std::unique_ptr<LineAdaptation> m_adaptation;
    DeviceProfile m_profile;
    MemoryImage m_deviceImage;
    bool m_imageGivesSettings = false;
    QByteArray m_markerEeprom;
    EepromBackupHook m_eepromBackup;
    MemoryImage m_readBack;
    AbortToken m_abort;
    WriteOptions m_writeOptions;
    std::unique_ptr<DeviceReader> m_reader;
    std::unique_ptr<DeviceWriter> m_writer;
    std::unique_ptr<DeviceVerifier> m_verifier;
    std::unique_ptr<RateNegotiation> m_rates;
    BootInfo m_bootInfo;
    DeviceIdentity m_identity;
    QString m_activity;
    QString m_erasing;
    QString m_lineNote;
    QStringList m_catalogFolders;
    bool m_busy = false;
    QList<std::function<void()>> m_whenIdle;
};
