/*
 * Builds the info command's result from what the connect left in the session and connection state:
 * bootloader version and region, device identity, memory ranges and firmware status. The same
 * facts appear twice, as JSON details and as aligned report lines, plus a one-line message. Ranges
 * are half-open [start, end), plain numbers in the JSON and hex text in the report.
 */
#include "consoleperson.h"
#include "familytraits.h"
#include "markerjob.h"

#include <QJsonArray>

namespace {

QString hex(quint32 value)
{
    // Upper-case hex with "0x", padded to at least four digits: 0x1F gives "0x001F", while 0x12345
    // stays "0x12345".
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, u'0');
}

QJsonObject range(quint32 start, quint32 end)
{
    // qint64 keeps every unsigned 32-bit address as an exact positive JSON number.
    return {{QStringLiteral("start"), qint64(start)}, {QStringLiteral("end"), qint64(end)}};
}

QString rangeText(quint32 start, quint32 end)
{
    // An empty or inverted range, such as start 0x2000 and end 0x2000, reads "none".
    return start < end ? QStringLiteral("[%1, %2)").arg(hex(start), hex(end)) : QStringLiteral("none");
}

} // namespace

CommandResult MarkerJob::info()
{
    CommandResult result;
    const BootInfo &boot = m_session.bootInfo();
    const DeviceProfile &p = m_session.profile();
    const DeviceIdentity &id = m_session.deviceIdentity();
    const ConnectionState &state = m_connection.state();
    const FirmwareVersion &fw = state.firmwareVersion;
    const QString bootVersion =
        QStringLiteral("%1.%2").arg(boot.majorVersion).arg(boot.minorVersion);
    const QString fwVersion = QStringLiteral("%1.%2.%3").arg(fw.major).arg(fw.minor).arg(fw.patch);
    // Computed every time but reported only when complete firmware is installed.
    const bool supported = !fw.isOutdatedForTool();

    result.details.insert(QStringLiteral("bootloader"),
                          QJsonObject{{QStringLiteral("version"), bootVersion},
                                      {QStringLiteral("commandMask"), int(boot.commandMask)},
                                      {QStringLiteral("region"),
                                       range(p.startBootloader, p.endBootloader)}});
    // partName may be empty when the device database has no entry; the JSON keeps it empty, and
    // the report below prints a note in its place.
    result.details.insert(QStringLiteral("device"),
                          QJsonObject{{QStringLiteral("partName"), p.partName},
                                      {QStringLiteral("id"), qint64(id.deviceId)},
                                      {QStringLiteral("revision"), qint64(id.revision)},
                                      {QStringLiteral("family"),
                                       QLatin1String(familyTraits(boot.familyId).name)},
                                      {QStringLiteral("known"), state.profileKnown},
                                      {QStringLiteral("description"), state.deviceDescription}});
    result.details.insert(QStringLiteral("memory"),
                          QJsonObject{{QStringLiteral("program"), range(p.startFlash, p.endFlash)},
                                      {QStringLiteral("eeprom"), range(p.startEeprom, p.endEeprom)},
                                      {QStringLiteral("config"), range(p.startConfig, p.endConfig)},
                                      {QStringLiteral("userId"), range(p.startUser, p.endUser)}});
    // Without its entry in program memory the marker holds no complete firmware, and the
    // EEPROM's version says nothing about what runs.
    const bool installed = state.firmwareComplete;
    QJsonObject firmware{{QStringLiteral("installed"), installed}};
    if (installed) {
        firmware.insert(QStringLiteral("version"), fwVersion);
        firmware.insert(QStringLiteral("supported"), supported);
    }
    result.details.insert(QStringLiteral("firmware"), firmware);

    // Shows a note when no part name was found for the device.
    const QString part = p.partName.isEmpty() ? QStringLiteral("(not in devices.db)") : p.partName;
    // The id is printed in decimal and the revision in upper-case hex without a prefix.
    result.report << QStringLiteral("Port:        ") + m_session.link().port()->portName()
                  << QStringLiteral("Bootloader:  version %1, region %2")
                         .arg(bootVersion, rangeText(p.startBootloader, p.endBootloader))
                  << QStringLiteral("Device:      %1, id %2, revision %3, %4")
                         .arg(part)
                         .arg(id.deviceId)
                         .arg(QString::number(id.revision, 16).toUpper())
                         .arg(QLatin1String(familyTraits(boot.familyId).name))
                  << QStringLiteral("Program:     ") + rangeText(p.startFlash, p.endFlash)
                  << QStringLiteral("EEPROM:      ") + rangeText(p.startEeprom, p.endEeprom)
                  << QStringLiteral("Config:      ") + rangeText(p.startConfig, p.endConfig)
                  << QStringLiteral("User id:     ") + rangeText(p.startUser, p.endUser)
                  << (installed ? QStringLiteral("Firmware:    %1 (%2)")
                                      .arg(fwVersion, supported
                                                          ? QStringLiteral("supported by this tool")
                                                          : QStringLiteral("outdated for this tool"))
                                : QStringLiteral("Firmware:    none (no complete firmware in program memory)"));
    // The message uses the connection's device description rather than the part name.
    result.message = installed
        ? QStringLiteral("%1 with firmware %2").arg(state.deviceDescription, fwVersion)
        : QStringLiteral("%1 with no complete firmware").arg(state.deviceDescription);
    return result;
}
