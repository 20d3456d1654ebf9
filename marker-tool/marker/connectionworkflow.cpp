#include "connectionworkflow.h"

#include "bootlink.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "firmwareentry.h"
#include "devicewriter.h"
#include "familytraits.h"
#include "writeplanner.h"
#include "imageslots.h"
#include "markersession.h"
#include "markersettingsmodel.h"
#include "personinterface.h"
#include "ratenegotiation.h"
#include "settingstable.h"
#include "supportsite.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcConnect, "tessary.connect")

// Sync attempts of the first try and of the try after a second reset.
constexpr int FirstSyncRetries = 2;
constexpr int SecondSyncRetries = 10;

const QString ComError1 =
    QStringLiteral("Com Error 1, Check battery and USB Cable Connection then click Connect");
const QString ComError2 =
    QStringLiteral("Com Error 2, Check battery and USB Cable Connection then press Connect");

// The usual cause of a refused serial device on Linux, and its fix.
QString accessDeniedFix(const QString &portName)
{
    return QStringLiteral("The system denied access to %1. On Linux, serial devices belong to a "
                          "group (usually \"dialout\" or \"uucp\"); add your user to it, e.g. "
                          "\"sudo usermod -aG dialout $USER\", then log out and in again.")
        .arg(portName);
}

// A port another program has open cannot be shared; the person has to close that program.
QString portInUseFix(const QString &portName)
{
    return QStringLiteral("Another program has %1 open (a serial terminal, a second Tessary USB "
                          "Tool or markerctl, or a modem manager). Close it, then click Connect.")
        .arg(portName);
}

// Why a connected device cannot be worked on, with what to do about it.
QString unknownDeviceText(const CatalogLookup &lookup, quint32 deviceId, int family)
{
    switch (lookup.outcome) {
    case CatalogLookup::Found: return {};
    case CatalogLookup::NoDatabase:
        return QStringLiteral("devices.db was not found, so the marker cannot be identified: "
                              "reinstall the Tessary USB Tool, or copy devices.db into its "
                              "folder, then connect again.");
    case CatalogLookup::UnknownDevice: break;
    }
    return QStringLiteral("Device id %1 (%2) is not in devices.db, so its memory is unknown: "
                          "install a newer Tessary USB Tool with a devices.db that knows it.")
        .arg(deviceId)
        .arg(QLatin1String(familyTraits(family).name));
}

// Which port a failed connect tried, for the box that reports it.
QString portTried(const QString &portName, const QString &what)
{
    if (portName.isEmpty())
        return QStringLiteral("No serial port is chosen: pick the marker's port under Program > "
                              "USB Tool Options.");
    return what.arg(portName);
}

std::span<quint32> settingsRecord(MemoryImage &image)
{
    return {image.eeprom(), std::size_t(MemoryImage::EepromBytes)};
}

// The version bytes of the EEPROM this connect read; all erased (shown as XXX) when it read
// none, so that no version is ever shown that this connect did not read.
FirmwareVersion versionRead(const QByteArray &eeprom)
{
    using namespace MarkerSettingsTable;
    const auto at = [&eeprom](int entry) {
        return entry < eeprom.size() ? quint32(quint8(eeprom.at(entry))) : 0xFFu;
    };
    return {at(FirmwareMajorEntry), at(FirmwareMinorEntry), at(FirmwarePatchEntry)};
}

} // namespace

QString FirmwareVersion::statusText() const
{
    if (major == 255 && minor == 255 && patch == 255)
        return QStringLiteral("XXX");
    return QString::number(major) + QString::number(minor) + QString::number(patch);
}

bool FirmwareVersion::isOutdatedForTool() const
{
    const quint32 v = major * 100 + minor * 10 + patch;
    return v != 100 && (v - v % 100 > 100 || v > 999);
}

ConnectionWorkflow::ConnectionWorkflow(MarkerSession &session, MarkerSettingsModel &settings)
    : m_session(session), m_settings(settings), m_listPorts(systemPorts)
{
}

void ConnectionWorkflow::changed()
{
    if (m_stateChanged)
        m_stateChanged();
}

void ConnectionWorkflow::debugTime(const char *label) const
{
    qCDebug(lcConnect, "%s: %fs", label, double(m_connectTimer.nsecsElapsed()) / 1e9);
}

bool ConnectionWorkflow::breakReset()
{
    BootLink &link = m_session.link();
    m_state.phase = LinkPhase::HeldInReset;
    m_state.editedDuringSync = false;
    changed();
    if (!link.isOpen()) {
        if (link.port()->baudRate() != m_options.bootloadBaudRate)
            link.port()->setBaudRate(m_options.bootloadBaudRate);
        if (link.open() != Result::Success) {
            const QString name = link.port()->portName();
            enterDisconnectedState();
            m_session.person().status(QStringLiteral("Could not open ") + name + u'.');
            return false;
        }
    } else if (m_state.connected) {
        // A bootloader that is talking waits for a packet, not for the autobaud byte. The reset
        // below puts it back on a cable with control lines; a line without them (a
        // pseudo-terminal) needs the lone ETX that also ends a rate change.
        link.sendAutobaudEtx();
    }
    link.assertReset();
    link.assertBreak();
    m_session.person().status(
        QStringLiteral("BREAK asserted. Power cycle/reset device to force bootloader entry."));
    changed();
    return true;
}

bool ConnectionWorkflow::openPortFailed()
{
    BootLink &link = m_session.link();
    if (link.port()->baudRate() != m_options.bootloadBaudRate) {
        link.close();
        link.port()->setBaudRate(m_options.bootloadBaudRate);
    }
    if (link.open() == Result::Success)
        return false;
    const QString name = link.port()->portName();
    const SerialLine::OpenFailure why = link.port()->lastOpenFailure();
    enterDisconnectedState();
    PersonInterface &person = m_session.person();
    person.status(ComError1);
    PersonInterface::Message box{PersonInterface::Icon::Critical,
                                 QStringLiteral("Could not Connect to Tessary"),
                                 QStringLiteral("Check battery and USB Cable Connection then click connect"),
                                 {}, PersonInterface::Ok, PersonInterface::Ok};
    if (why == SerialLine::OpenFailure::AccessDenied || why == SerialLine::OpenFailure::InUse) {
        box.informativeText = why == SerialLine::OpenFailure::InUse ? portInUseFix(name)
                                                                    : accessDeniedFix(name);
        qCWarning(lcConnect, "%s", qPrintable(box.informativeText));
    } else if (why == SerialLine::OpenFailure::NotFound) {
        box.informativeText = portTried(name, QStringLiteral("There is no port %1 on this computer: "
                                                             "check the cable, or pick the "
                                                             "marker's port under Program > USB "
                                                             "Tool Options."));
    } else {
        box.informativeText = portTried(name, QStringLiteral("Port %1 could not be opened."));
    }
    person.ask(box);
    return true;
}

Result ConnectionWorkflow::connect()
{
    PersonInterface &person = m_session.person();
    BootLink &link = m_session.link();
    {
        const MarkerSession::BusyGuard busy = m_session.holdBusy();
        if (!busy)
            return Result::SessionBusy;

        if (!m_state.optionsOpenedByUser && !m_portChosen) {
            OptionsSelection selection(m_listPorts());
            selection.selectPort(link.port()->portName());
            selection.selectApplicationBaudRate(m_options.applicationBaudRate);
            selection.selectBootloadBaudRate(chosenBootloadBaud());
            selection.setWriteOptions(m_session.writeOptions());
            selection.autoSelectPort();
            applyOptions(selection.capture());
        }
        chooseConnectRate();

        const bool held = breakReset();
        person.status(QStringLiteral("Waiting for reset... "));

        m_state.phase = LinkPhase::Connecting;
        changed();
        m_connectTimer.start();
        qCDebug(lcConnect, "Connecting...");

        if (held) {
            link.releaseIntoBootloader();
            qCWarning(lcConnect, "releaseIntoBootloader");
            if (link.port()->baudRate() != m_options.bootloadBaudRate)
                link.close();
        }
        debugTime("time(1)");

        if (!link.isOpen() && openPortFailed())
            return Result::ConnectFailed;
        debugTime("time(2)");

        person.status(QStringLiteral("Connecting..."));
        BootInfo info = link.readBootInfo(FirstSyncRetries);
        debugTime("time(3)");
        if (!info.answered()) {
            // The port is closed and opened again before this reset: a marker without modem
            // lines (a pseudo-terminal) goes back to autobaud that way, so that a lost answer
            // to the first try is recovered there too.
            person.status(QStringLiteral("Resetting device..."));
            info = link.reopenIntoBootloader(SecondSyncRetries);
            debugTime("time(3.3)");
        }
        if (!info.answered() || !identify(busy, info)) {
            enterDisconnectedState();
            person.ask({PersonInterface::Icon::Critical, QStringLiteral("Tessary could not Connect"),
                        QStringLiteral("PC could not connect to Tessary."),
                        portTried(link.port()->portName(),
                                  QStringLiteral("No answer from the marker on port %1.")),
                        PersonInterface::Ok, PersonInterface::Ok});
            person.status(ComError2);
            return Result::ConnectFailed;
        }
        debugTime("time(6)");
        if (!raiseRate())
            return Result::ConnectFailed;

        m_state.phase = LinkPhase::InBootloader;
        changed();
        debugTime("total time");

        if (!readSettings() || !checkFirmware())
            return Result::ConnectFailed;

        MemoryImage &image = m_session.deviceImage();
        m_settings.applyRecord(settingsRecord(image));
        m_state.firmwareVersion = versionRead(m_session.markerEeprom());
        using namespace MarkerSettingsTable;
        m_state.connected = true;
        m_settings.setDwellLock(m_settings.value(indexOfEntry(Entry::DwellLock)));
        changed();
    }

    if (!m_state.profileKnown) {
        // Nothing of its memory was read: no version is shown or judged.
        qCWarning(lcConnect, "%s", qPrintable(m_state.unknownDeviceText));
        person.status(m_state.unknownDeviceText);
        return Result::Success;
    }
    if (!m_state.firmwareComplete) {
        // The EEPROM's version is not the firmware's then: none is shown, none is checked.
        qCWarning(lcConnect, "Connected to %s, which holds no complete firmware",
                  qPrintable(m_state.deviceDescription));
        person.status(FirmwareEntry::incompleteText());
        person.critical(QStringLiteral("No Complete Firmware"), FirmwareEntry::incompleteText());
        return Result::Success;
    }
    qCInfo(lcConnect, "Connected to %s, firmware version %u.%u.%u",
           qPrintable(m_state.deviceDescription), m_state.firmwareVersion.major,
           m_state.firmwareVersion.minor, m_state.firmwareVersion.patch);
    person.status(QStringLiteral("Tessary has sucessfully connected, Version")
                  + m_state.firmwareVersion.statusText());
    if (m_state.firmwareVersion.isOutdatedForTool())
        person.critical(QStringLiteral("Tessary Software Outdated"),
                        QStringLiteral("Your Tessary software is old/outdated.\nPlease go to ")
                            + QLatin1String(SupportSite) + QStringLiteral(" for software updates"));
    return Result::Success;
}

qint32 ConnectionWorkflow::chosenBootloadBaud() const
{
    return m_options.automaticBootloadBaud ? OptionsSelection::AutomaticBaud
                                           : m_options.bootloadBaudRate;
}

void ConnectionWorkflow::chooseConnectRate()
{
    RateNegotiation &rates = m_session.rateNegotiation();
    rates.setAutomatic(m_options.automaticBootloadBaud);
    if (m_options.automaticBootloadBaud)
        m_options.bootloadBaudRate = rates.connectRate(m_state.phase == LinkPhase::InBootloader);
}

bool ConnectionWorkflow::raiseRate()
{
    // Nothing of an unknown device's memory is read, and its geometry is not known for the
    // probe: it stays at the connect's rate.
    if (!m_state.profileKnown)
        return true;
    const std::optional<qint32> rate = m_session.rateNegotiation().climb();
    if (!rate)
        return endConnect(Result::ConnectFailed,
                          QStringLiteral("Tessary stopped answering while faster rates were tried."));
    m_options.bootloadBaudRate = *rate;
    changed();
    return true;
}

bool ConnectionWorkflow::identify(const MarkerSession::BusyGuard &busy, const BootInfo &info)
{
    const CatalogLookup lookup = m_session.identify(busy, info, m_options.bootloadBaudRate);
    // A device id that never came is no unknown device: the marker stopped answering.
    if (!m_session.deviceIdentity().answered)
        return false;
    const DeviceProfile &profile = m_session.profile();
    m_state.profileKnown = lookup.found();
    m_state.unknownDeviceText = unknownDeviceText(lookup, m_session.deviceIdentity().deviceId,
                                                  info.familyId);
    m_state.settingsWritable = m_state.profileKnown && profile.hasEeprom();
    m_state.config2Enabled = profile.hasEeprom();
    m_state.config3Enabled = profile.configSeparate() || profile.configInFlash();
    const DeviceIdentity &identity = m_session.deviceIdentity();
    m_state.deviceDescription = profile.partName.isEmpty()
                                    ? QStringLiteral("Device ") + QString::number(identity.deviceId)
                                    : profile.partName;
    if (identity.revision)
        m_state.deviceDescription +=
            QStringLiteral(" Revision ") + QString::number(identity.revision, 16).toUpper();
    changed();
    if (!lookup)
        m_session.person().warning(lookup.title, lookup.text);
    return true;
}

bool ConnectionWorkflow::readSettings()
{
    const DeviceProfile &profile = m_session.profile();
    m_session.setMarkerEeprom({});
    if (!profile.hasEeprom())
        return true;
    MemoryImage &image = m_session.deviceImage();
    m_session.setActivity(QStringLiteral("Reading Tessary Settings... "));
    const Result result = m_session.reader().readEeprom(
        ImageSlots::eeprom(image, profile.startEeprom), profile.startEeprom, profile.endEeprom);
    if (result == Result::Success) {
        const qsizetype bytes =
            qMin<qsizetype>(profile.endEeprom - profile.startEeprom, MemoryImage::EepromBytes);
        QByteArray eeprom(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes; ++i)
            eeprom[i] = char(image.eeprom()[i] & 0xFF);
        m_session.setMarkerEeprom(eeprom);
        return true;
    }
    // Showing settings that were never read would pass them off as the marker's, and a sync
    // would then write them over the real ones: the connection ends here instead.
    return endConnect(result, QStringLiteral("The settings could not be read from Tessary."));
}

bool ConnectionWorkflow::endConnect(Result result, const QString &what)
{
    qCWarning(lcConnect, "%s (%d); disconnecting.", qPrintable(what), int(result));
    enterDisconnectedState();
    m_session.person().critical(QStringLiteral("Tessary could not Connect"),
                                what + QStringLiteral(" Check battery and USB Cable Connection "
                                                      "then click Connect"));
    return false;
}

bool ConnectionWorkflow::checkFirmware()
{
    m_state.firmwareComplete = true;
    if (!m_state.profileKnown)
        return true;
    bool complete = true;
    const Result result = FirmwareEntry::readFromMarker(m_session, &complete);
    if (result == Result::Success) {
        m_state.firmwareComplete = complete;
        return true;
    }
    // Calling the firmware complete without having looked would be the false "fine" this
    // check is there to prevent.
    return endConnect(result, QStringLiteral("The firmware could not be checked on Tessary."));
}

Result ConnectionWorkflow::sync()
{
    PersonInterface &person = m_session.person();
    bool written = false;
    quint64 editsWritten = 0;
    {
        const MarkerSession::BusyGuard busy = m_session.holdBusy();
        if (!busy)
            return Result::SessionBusy;
        if (m_state.settingsWritable && !m_session.backUpEeprom())
            return Result::BackupFailed;
        m_state.editedDuringSync = false;
        // Taken once the session is held: what the person finished before (a box that lost
        // its focus as the pages closed) is part of this record.
        editsWritten = m_edits;
        QList<quint32> record = recordToWrite();
        // Without a known device there is no EEPROM layout to write to.
        written = m_state.settingsWritable && !record.isEmpty() && writeAndCheckSettings(record);
    }
    if (!written) {
        person.status(QStringLiteral("An error occured, please reconnect board and retry"));
        person.critical(QStringLiteral("Sync Error"),
                        QStringLiteral("Please reconnect Tessary and retry"));
        enterDisconnectedState();
        return Result::SyncFailed;
    }
    // An edit that came in while the record was written is not on the marker.
    m_state.editedDuringSync = m_edits != editsWritten;
    m_state.settingsSynced = !m_state.editedDuringSync;
    changed();
    person.status(QStringLiteral("Done - Settings Written Successfuly"));
    person.information(QStringLiteral("Sync Sucessful"),
                       QStringLiteral("Settings have been synced with Tessary"));
    return Result::Success;
}

QList<quint32> ConnectionWorkflow::recordToWrite() const
{
    // The marker's settings as last read or written back, the pages over them: a firmware's
    // defaults in the device image, or the blank image "&New" leaves, never reach them.
    const QByteArray &marker = m_session.markerEeprom();
    const qsizetype size = qMin<qsizetype>(marker.size(), MarkerSettingsTable::SettingsAreaLastOffset);
    QList<quint32> record(size);
    for (qsizetype i = 0; i < size; ++i)
        record[i] = quint8(marker.at(i));
    m_settings.captureRecord(std::span<quint32>(record.data(), std::size_t(record.size())));
    return record;
}

bool ConnectionWorkflow::writeAndCheckSettings(std::span<const quint32> record)
{
    const DeviceProfile &profile = m_session.profile();
    const quint32 start = profile.startEeprom;
    const quint32 end = start + quint32(record.size());
    m_session.setActivity(QStringLiteral("Writing Settings to Tessary, Do not Disconnect"));
    if (m_session.writer().writeEeprom(record, start, end) != Result::Success)
        return false;
    // An acknowledged write says the bootloader took the packet, not that the EEPROM holds
    // it: read the settings back before calling them synced.
    QList<quint32> readBack(qsizetype(record.size()), 0);
    const std::span<quint32> readBackSpan(readBack.data(), std::size_t(readBack.size()));
    m_session.setActivity(QStringLiteral("Checking the settings written"));
    if (m_session.reader().readEeprom(readBackSpan, start, end) != Result::Success)
        return false;
    for (qsizetype i = 0; i < readBack.size(); ++i) {
        if ((readBack[i] & 0xFF) != (record[i] & 0xFF)) {
            qCWarning(lcConnect, "Settings byte %lld reads back 0x%02X, 0x%02X was written.",
                      qlonglong(i), unsigned(readBack[i] & 0xFF), unsigned(record[i] & 0xFF));
            return false;
        }
    }
    m_session.noteEepromWritten(0, record);
    return true;
}

bool ConnectionWorkflow::disconnect()
{
    if (!m_state.settingsSynced) {
        const PersonInterface::Button answer = m_session.person().ask(
            {PersonInterface::Icon::Question, QStringLiteral("Disconnect without Sync?"),
             QStringLiteral("Current settings have not been synced with the Tessary \nAre you "
                            "sure you want to stop USB communication?"),
             {}, PersonInterface::Yes | PersonInterface::No, PersonInterface::NoButton});
        if (answer != PersonInterface::Yes)
            return false;
    }
    enterDisconnectedState();
    m_session.person().status(QStringLiteral("Disconnected"));
    m_session.person().information(
        QStringLiteral("Disconnected"),
        QStringLiteral("It is now ok to disconnect the marker from the USB cable"));
    return true;
}

bool ConnectionWorkflow::confirmExit()
{
    if (m_state.settingsSynced || !m_state.connected)
        return true;
    const PersonInterface::Button answer = m_session.person().ask(
        {PersonInterface::Icon::Question, QStringLiteral("Exit without sync?"),
         QStringLiteral("The settings have been changed and the Tessary has not been synced\nDo "
                        "you still want to exit the Tessary USB Tool?"),
         {}, PersonInterface::Close | PersonInterface::Cancel, PersonInterface::NoButton});
    return answer != PersonInterface::Cancel;
}

void ConnectionWorkflow::enterDisconnectedState()
{
    m_session.releaseLine();
    m_state.phase = LinkPhase::Released;
    m_state.connected = false;
    m_state.editedDuringSync = false;
    changed();
}

void ConnectionWorkflow::applyOptions(const PortChoice &choice)
{
    BootLink &link = m_session.link();
    SerialLine &port = *link.port();
    m_options.applicationBaudRate = choice.applicationBaudRate;
    // The rate chosen is compared, not the rate negotiated: OK on Automatic leaves a
    // connection at its negotiated rate as it is.
    const bool rateChanged = choice.automaticBootloadBaud != m_options.automaticBootloadBaud
        || (!choice.automaticBootloadBaud && choice.bootloadBaudRate != m_options.bootloadBaudRate);
    if (rateChanged) {
        m_options.automaticBootloadBaud = choice.automaticBootloadBaud;
        m_options.bootloadBaudRate = choice.bootloadBaudRate;
    }
    if (link.isOpen() && rateChanged) {
        qCDebug(lcConnect, "Sending ETX to force autobaud re-entry for baud rate change.");
        link.sendAutobaudEtx();
    }
    if (choice.portName != port.portName() || rateChanged) {
        enterDisconnectedState();
        port.setPortName(choice.portName);
    }
    m_session.writeOptions() = choice.writeOptions;
}

void ConnectionWorkflow::noteOptionsOpenedByUser()
{
    m_state.optionsOpenedByUser = true;
    changed();
}

void ConnectionWorkflow::choosePort(const QString &portName)
{
    m_portChosen = true;
    m_session.link().port()->setPortName(portName);
}

void ConnectionWorkflow::showMarkerSettings()
{
    // From the marker's own record: the device image may hold an imported firmware's EEPROM,
    // which stays as it is for the update that imported it.
    const QByteArray &eeprom = m_session.markerEeprom();
    QList<quint32> record(eeprom.size());
    for (qsizetype i = 0; i < eeprom.size(); ++i)
        record[i] = quint8(eeprom.at(i));
    m_settings.applyRecord(std::span<const quint32>(record.constData(), std::size_t(record.size())));
    using namespace MarkerSettingsTable;
    m_settings.setDwellLock(m_settings.value(indexOfEntry(Entry::DwellLock)));
    // Applying the record marked the pages edited; they now are what the marker holds.
    m_state.settingsSynced = true;
    m_state.editedDuringSync = false;
    changed();
}

void ConnectionWorkflow::markEdited()
{
    ++m_edits;
    if (!m_state.connected)
        return;
    m_state.settingsSynced = false;
    changed();
}
