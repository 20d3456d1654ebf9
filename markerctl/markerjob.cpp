#include "markerjob.h"

#include "consoleperson.h"
#include "firmwarefileimport.h"
#include "firmwareupdate.h"
#include "serialline.h"

#include <QElapsedTimer>

MarkerJob::MarkerJob(const CtlRequest &request, const QString &port, ConsolePerson &person,
                     std::unique_ptr<SerialLine> line)
    : m_request(request)
    , m_person(person)
    , m_controller(person, std::move(line))
    , m_session(m_controller.session())
    , m_settings(m_controller.settings())
    , m_connection(m_controller.connection())
    , m_import(m_controller.hexImport())
{
    m_connection.options().bootloadBaudRate = request.baud;
    if (!port.isEmpty())
        m_connection.choosePort(port);
    m_session.link().setIdleHook([this] {
        if (interrupted())
            m_session.requestAbort();
        m_person.heartbeat();
    });
    // A question nobody can answer stops whatever runs; the command then fails.
    m_person.setUnansweredHandler([this] { m_session.requestAbort(); });
}

MarkerJob::~MarkerJob()
{
    m_person.setUnansweredHandler({});
}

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
    result.port = m_session.link().port()->portName();
    result.elapsedMs = timer.elapsed();
    return result;
}

CommandResult MarkerJob::runCommand()
{
    using Command = CtlRequest::Command;
    if (m_request.command != Command::Info && !m_connection.state().profileKnown) {
        const DeviceIdentity &id = m_session.deviceIdentity();
        return CommandResult::failure(
            CtlExit::UnknownDevice,
            QStringLiteral("device id %1 (family %2) is not in devices.db: its memory is unknown")
                .arg(id.deviceId)
                .arg(m_session.bootInfo().familyId));
    }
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
    case Command::Ports: break;
    }
    return CommandResult::failure(CtlExit::Usage, QStringLiteral("not a command for a marker"));
}

std::optional<CommandResult> MarkerJob::connect()
{
    const Result result = m_connection.connect();
    if (result == Result::Success && m_connection.state().connected)
        return std::nullopt;
    const QString port = m_session.link().port()->portName();
    if (port.isEmpty())
        return CommandResult::failure(
            CtlExit::NoMarker,
            QStringLiteral("no serial port found for a marker: give --port NAME (see 'markerctl ports')"));
    return CommandResult::failure(CtlExit::NoMarker,
                                  QStringLiteral("no marker answers on %1: %2")
                                      .arg(port, m_person.lastStatus()));
}

CommandResult MarkerJob::fromWorkflow(Result result, const QString &whatFailed)
{
    if (result == Result::Success)
        return {};
    QString reason = m_person.lastStatus();
    if (reason.isEmpty())
        reason = m_person.lastProblem();
    return CommandResult::failure(exitFor(result), whatFailed + QStringLiteral(": ") + reason);
}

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

