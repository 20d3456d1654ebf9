/*
 * Runs one command on one marker. The constructor wires the controller's parts: baud choice, port
 * choice, an idle hook that turns a stop into a session abort and calls the person's heartbeat, a
 * handler for unanswered questions, and the EEPROM backup hook. run() connects, checks for a stop,
 * then dispatches the command. It then reclassifies the result for interruptions, always
 * disconnects, and stamps the port and elapsed time. Workflow results are converted into
 * CommandResults with the person's last words as the reason.
 */
#include "markerjob.h"

#include "consoleperson.h"
#include "firmwarefileimport.h"
#include "firmwareupdate.h"
#include "portlisting.h"
#include "ratenegotiation.h"
#include "serialline.h"

#include <QElapsedTimer>

// m_session, m_settings, m_connection and m_import are bound from m_controller, which works
// because m_controller is declared, and so constructed, before them.
MarkerJob::MarkerJob(const CtlRequest &request, const QString &port, ConsolePerson &person,
                     std::unique_ptr<SerialLine> line)
    : m_request(request)
    , m_portGiven(!port.isEmpty())
    , m_person(person)
    , m_controller(person, std::move(line))
    , m_session(m_controller.session())
    , m_settings(m_controller.settings())
    , m_connection(m_controller.connection())
    , m_import(m_controller.hexImport())
{
    PortOptions &rates = m_connection.options();
    // With AutomaticBaud, negotiation starts at RateNegotiation::StartRate; otherwise the
    // requested rate is used as given.
    rates.automaticBootloadBaud = request.baud == CtlRequest::AutomaticBaud;
    rates.bootloadBaudRate = rates.automaticBootloadBaud ? RateNegotiation::StartRate : request.baud;
    // Without a named port the connection's own automatic selection chooses one.
    if (m_portGiven)
        m_connection.choosePort(port);
    // Each call of the hook both checks for a stop and calls the person's heartbeat.
    m_session.link().setIdleHook([this] {
        if (interrupted())
            m_session.requestAbort();
        m_person.heartbeat();
    });
    // A question nobody can answer stops whatever runs; the command then fails.
    m_person.setUnansweredHandler([this] { m_session.requestAbort(); });
    m_session.setEepromBackup([this](MarkerSession &) { return backUp(); });
    m_controller.firmwareUpdate().setDefaultSettingsNote(
        QStringLiteral("The firmware's boot screen replaces the custom one too; both are backed "
                       "up first.\nContinue? ('markerctl update --keep-settings' keeps the "
                       "settings and the boot screen.)"));
}

// The handler captures this, so it is cleared before the session it aborts is destroyed.
MarkerJob::~MarkerJob()
{
    m_person.setUnansweredHandler({});
}

// The order sets priority: a connect failure wins, then a pending stop, and only then the command
// runs. Interruptions are judged before the disconnect, which happens on every path.
CommandResult MarkerJob::run()
{
    QElapsedTimer timer;
    timer.start();
    CommandResult result;
    if (std::optional<CommandResult> failed = connect())
        result = *failed;
    else if (std::optional<CommandResult> stopped = stopBefore(commandName(m_request.command)))
        result = *stopped;
    else
        result = runCommand();
    judgeInterruptions(result);
    // The marker is let go whatever happened: out of reset, port closed.
    m_connection.enterDisconnectedState();
    // Taken from the link, not the argument, so a port picked by the automatic selection is
    // reported.
    result.port = m_session.link().port()->portName();
    result.elapsedMs = timer.elapsed();
    return result;
}

CommandResult MarkerJob::runCommand()
{
    using Command = CtlRequest::Command;
    // Every command except Info needs the device profile to be known; Info still runs on an
    // unknown device.
    if (m_request.command != Command::Info && !m_connection.state().profileKnown)
        return CommandResult::failure(CtlExit::UnknownDevice,
                                      m_connection.state().unknownDeviceText);
    switch (m_request.command) {
    case Command::Info: return info();
    case Command::SettingsGet: return settingsGet();
    case Command::SettingsSet: return settingsChange(true);
    case Command::SettingsDiff: return settingsChange(false);
    case Command::BootScreen: return bootScreen();
    case Command::Update: return update();
    case Command::Verify: return verify();
    case Command::Erase: return erase();
    case Command::Read: return read();
    case Command::Restore: return restore();
    // Ports is not a marker command and falls through to the Usage failure.
    case Command::Ports: break;
    }
    return CommandResult::failure(CtlExit::Usage, QStringLiteral("not a command for a marker"));
}

// Only a Success result with the state also connected counts as connected. Other outcomes are
// classified by the line's last open failure. With no open failure, the person's last status
// explains why no marker answered.
std::optional<CommandResult> MarkerJob::connect()
{
    // Nothing to try: said before a connect whose words are the window's ("click Connect").
    if (!m_portGiven && PortListing::automaticChoice(systemPorts()) < 0)
        return CommandResult::failure(
            CtlExit::NoMarker,
            QStringLiteral("no port was given, and no serial port here is described as a USB "
                           "serial port: give --port NAME ('markerctl ports' lists the ports)"));
    const Result result = m_connection.connect();
    if (result == Result::Success && m_connection.state().connected)
        return std::nullopt;
    const SerialLine &line = *m_session.link().port();
    const QString port = line.portName();
    // An empty name means no port was chosen at all, so there is no open failure to report.
    if (port.isEmpty())
        return CommandResult::failure(
            CtlExit::NoMarker,
            QStringLiteral("no serial port found for a marker: give --port NAME ('markerctl ports' "
                           "lists the ports)"));
    switch (line.lastOpenFailure()) {
    case SerialLine::OpenFailure::None: break;
    case SerialLine::OpenFailure::NotFound:
        return CommandResult::failure(
            CtlExit::NoMarker,
            QStringLiteral("there is no port %1 ('markerctl ports' lists the ports)").arg(port));
    case SerialLine::OpenFailure::AccessDenied:
        return CommandResult::failure(
            CtlExit::NoMarker,
            QStringLiteral("the system denied access to %1: add your user to the group that owns "
                           "it (usually dialout), then log in again")
                .arg(port));
    case SerialLine::OpenFailure::InUse:
        return CommandResult::failure(
            CtlExit::NoMarker,
            QStringLiteral("%1 is open in another program: close that program").arg(port));
    case SerialLine::OpenFailure::Other:
        return CommandResult::failure(CtlExit::NoMarker,
                                      QStringLiteral("%1 could not be opened").arg(port));
    }
    return CommandResult::failure(CtlExit::NoMarker,
                                  QStringLiteral("no marker answers on %1: %2")
                                      .arg(port, m_person.lastStatus()));
}

// Success gives a default CommandResult. Otherwise the reason is the last status, or the last
// problem when the status is empty, giving messages of the form "<whatFailed>: <reason>".
CommandResult MarkerJob::fromWorkflow(Result result, const QString &whatFailed)
{
    if (result == Result::Success)
        return {};
    QString reason = m_person.lastStatus();
    if (reason.isEmpty())
        reason = m_person.lastProblem();
    return CommandResult::failure(exitFor(result), whatFailed + QStringLiteral(": ") + reason);
}

// Latches m_stopped once the check returns true, so later calls stay true without asking the check
// again. A pending unanswered question also counts as interrupted.
bool MarkerJob::interrupted()
{
    if (!m_stopped && m_stopRequested && m_stopRequested())
        m_stopped = true;
    return m_stopped || !m_person.unansweredQuestion().isEmpty();
}

std::optional<CommandResult> MarkerJob::stopBefore(const QString &step)
{
    if (!interrupted())
        return std::nullopt;
    return CommandResult::failure(CtlExit::Aborted, step + QStringLiteral(" was not started"));
}

// An unanswered question overrides any result, even a successful one. A stop only turns failed
// results into Aborted, with "stopped: " put before the original message.
void MarkerJob::judgeInterruptions(CommandResult &result) const
{
    if (!m_person.unansweredQuestion().isEmpty()) {
        result.exit = CtlExit::NeedsPerson;
        result.message = QStringLiteral("the question \"%1\" needs an answer: run on a terminal, "
                                        "or give --yes to take its default")
                             .arg(m_person.unansweredQuestion());
    } else if (m_stopped && !result.ok()) {
        result.exit = CtlExit::Aborted;
        result.message = QStringLiteral("stopped: ") + result.message;
    }
}

// Firmware files take their own import path. Any other file is read as HEX under the session's
// busy hold, and if the session is already busy, SessionBusy is returned without reading.
Result MarkerJob::importFile()
{
    if (isFirmwareFile(m_request.file))
        return importFirmwareFile(m_session, m_import, m_request.file);
    const MarkerSession::BusyGuard hold = m_session.holdBusy();
    if (!hold)
        return Result::SessionBusy;
    // Not a file to remember on the window's recent-file list: scripts run many.
    return m_import.importHexFile(hold, m_request.file, HexImportStep::Origin::WorkingFile);
}

