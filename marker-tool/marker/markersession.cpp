#include "markersession.h"

#include "bootlink.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "personinterface.h"
#include "ratenegotiation.h"
#include "serialline.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcSession, "tessary.session")

// Sync attempts after the reset that asks for the device id again.
constexpr int ReconnectSyncRetries = 10;

// Reply size for the reader: about an eighth of a second of line time, in whole 256 bytes.
qint32 readChunkFor(qint32 baud)
{
    return std::max<qint32>(256, baud / 8 / 256 * 256);
}

} // namespace

MarkerSession::MarkerSession(PersonInterface &person) : MarkerSession(nullptr, person) {}

MarkerSession::MarkerSession(std::unique_ptr<SerialLine> line, PersonInterface &person)
    : m_person(person)
    , m_link(line ? std::make_unique<BootLink>(std::move(line)) : std::make_unique<BootLink>())
    , m_adaptation(std::make_unique<LineAdaptation>(*m_link))
    , m_deviceImage(&m_profile)
    , m_readBack(&m_profile)
    , m_reader(std::make_unique<DeviceReader>(m_profile, *m_link, m_abort, *m_adaptation))
    , m_writer(std::make_unique<DeviceWriter>(m_profile, *m_link, m_abort, *m_adaptation,
                                              m_writeOptions))
    , m_verifier(std::make_unique<DeviceVerifier>(m_profile, *m_link, m_abort, *m_adaptation,
                                                  m_writeOptions))
    , m_rates(std::make_unique<RateNegotiation>(*this))
{
    m_deviceImage.blank();
    m_readBack.blank();
    wireOperations();
}

MarkerSession::~MarkerSession() = default;

void MarkerSession::wireOperations()
{
    const auto toStatus = [this](const QString &text) { m_person.status(text); };
    const auto toProgress = [this](qint64 done, qint64 total, ProgressUnit unit) {
        m_person.progress(done, total, unit, m_activity);
    };
    m_adaptation->setNoteChanged([this] { showLineNote(); });
    m_adaptation->setSlowerRate([this] { return m_rates->stepDown().has_value(); });
    QObject::connect(m_reader.get(), &DeviceReader::StatusMessage, toStatus);
    QObject::connect(m_writer.get(), &DeviceWriter::StatusMessage, toStatus);
    QObject::connect(m_verifier.get(), &DeviceVerifier::StatusMessage, toStatus);
    QObject::connect(m_reader.get(), &DeviceReader::Progress, toProgress);
    QObject::connect(m_verifier.get(), &DeviceVerifier::Progress, toProgress);
    // The writer counts erase blocks only while it erases: that step is told as an erase.
    QObject::connect(m_writer.get(), &DeviceWriter::Progress,
                     [this](qint64 done, qint64 total, ProgressUnit unit) {
                         m_person.progress(done, total, unit,
                                           unit == ProgressUnit::Blocks ? erasingActivity()
                                                                        : m_activity);
                     });
}

QString MarkerSession::erasingActivity() const
{
    if (!m_erasing.isEmpty())
        return m_erasing;
    if (m_activity.startsWith(QLatin1String("Erasing")))
        return m_activity;
    if (m_activity.startsWith(QLatin1String("Writing ")))
        return QStringLiteral("Erasing ") + m_activity.mid(8);
    return QStringLiteral("Erasing");
}

void MarkerSession::showLineNote()
{
    const QString note = m_adaptation->note();
    if (note == m_lineNote)
        return;
    m_lineNote = note;
    // Each front end shows it with the progress as it stands: the window's bar at once,
    // markerctl's bar or line when the link's waits draw it again.
    m_person.lineNote(note);
}

MarkerSession::BusyGuard MarkerSession::holdBusy()
{
    // One operation on the marker at a time: whatever a person starts while one runs (from an
    // event served while the link waits, or from behind a dialog) is refused, never nested.
    if (m_busy) {
        qCWarning(lcSession, "Refused: another operation on the marker is still running.");
        return BusyGuard(nullptr);
    }
    m_busy = true;
    // An abort is meant for the operation that runs; a new one starts without it.
    m_abort.clear();
    // So are its retries and resets.
    m_adaptation->startOperation();
    showLineNote();
    m_person.setBusy(true);
    return BusyGuard(this);
}

MarkerSession::BusyGuard::~BusyGuard()
{
    if (!m_session)
        return;
    m_session->m_busy = false;
    m_session->m_person.setBusy(false);
    // Work that waited runs in arrival order; what it starts may queue more.
    while (!m_session->m_whenIdle.isEmpty() && !m_session->isBusy())
        m_session->m_whenIdle.takeFirst()();
}

void MarkerSession::runWhenIdle(std::function<void()> work)
{
    if (isBusy())
        m_whenIdle.append(std::move(work));
    else
        work();
}

CatalogLookup MarkerSession::identify(const BusyGuard &hold, const BootInfo &info,
                                      qint32 bootloadBaud)
{
    Q_ASSERT(hold.m_session == this);
    Q_UNUSED(hold);
    return identifyDevice(info, bootloadBaud);
}

CatalogLookup MarkerSession::identifyDevice(const BootInfo &info, qint32 bootloadBaud)
{
    m_bootInfo = info;
    m_identity = info.deviceId ? DeviceIdentity{info.deviceId, 0, true} : readDeviceId(info);
    const quint32 deviceId = m_identity.deviceId;
    DeviceCatalog catalog;
    if (!m_catalogFolders.isEmpty())
        catalog.setSearchFolders(m_catalogFolders);
    const CatalogLookup lookup = catalog.lookup(m_profile, deviceId, info.familyId);
    m_profile.startBootloader = info.startBootloader;
    m_profile.endBootloader = info.endBootloader;
    m_profile.commandMask = info.commandMask;
    m_adaptation->connected(info, m_identity);
    m_reader->setMaxPacketSize(readChunkFor(bootloadBaud));
    return lookup;
}

void MarkerSession::setLineRate(qint32 baud)
{
    m_reader->setMaxPacketSize(readChunkFor(baud));
}

DeviceIdentity MarkerSession::readDeviceId(const BootInfo &info)
{
    DeviceIdentity id = m_link->readDeviceId(info.familyId);
    if (id.answered)
        return id;
    // A bootloader that stalled on this request answers again after a reset; it must be the
    // same one that answered the connect.
    qCWarning(lcSession, "No device id; resetting the bootloader to ask again.");
    const BootInfo again = m_link->reopenIntoBootloader(ReconnectSyncRetries);
    if (again.answered() && again.familyId == info.familyId
        && again.startBootloader == info.startBootloader && again.endBootloader == info.endBootloader)
        id = m_link->readDeviceId(info.familyId);
    return id;
}

void MarkerSession::noteEepromWritten(qsizetype offset, std::span<const quint32> entries)
{
    const qsizetype count = qsizetype(entries.size());
    if (m_markerEeprom.isEmpty() || offset < 0 || offset + count > m_markerEeprom.size())
        return;
    for (qsizetype i = 0; i < count; ++i)
        m_markerEeprom[offset + i] = char(entries[std::size_t(i)] & 0xFF);
}

bool MarkerSession::backUpEeprom()
{
    if (!m_eepromBackup)
        return true;
    const EepromBackup::Saved saved = m_eepromBackup(*this);
    if (saved.ok()) {
        QString text = QStringLiteral("Backed up the marker's EEPROM to ")
                       + QDir::toNativeSeparators(saved.eepromFile);
        if (!saved.settingsFile.isEmpty())
            text += QStringLiteral(" and its settings to ")
                    + QDir::toNativeSeparators(saved.settingsFile);
        m_person.status(text);
        return true;
    }
    qCWarning(lcSession, "No backup: %s", qPrintable(saved.error));
    m_person.status(QStringLiteral("The marker's EEPROM could not be backed up: nothing was written"));
    m_person.critical(QStringLiteral("Backup Failed"),
                      QStringLiteral("The marker's settings and boot screen could not be backed "
                                     "up:\n%1\n\nNothing was written to the marker.")
                          .arg(saved.error));
    return false;
}

bool MarkerSession::disconnect()
{
    const BusyGuard busy = holdBusy();
    if (!busy)
        return false;
    releaseLine();
    return true;
}

void MarkerSession::releaseLine()
{
    BootLink &link = *m_link;
    if (link.isOpen())
        link.clearBreak();
    link.releaseReset();
    link.close();
}
