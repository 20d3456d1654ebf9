#include "toolrig.h"

#include "bootlink.h"
#include "mainwindow.h"
#include "markercontroller.h"
#include "markersession.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

namespace PersonCampaign {

namespace {

// The ports the window sees: a built-in port first, then the simulated marker as a USB adapter
// when the system lists it.
QList<PortEntry> listedPorts(bool markerListed)
{
    QList<PortEntry> ports{{QStringLiteral("ttyS0"), QStringLiteral("Communications Port (ttyS0)")}};
    if (markerListed)
        ports.append({QLatin1String(CableLine::SimPortName), QStringLiteral("USB Serial Port (sim)")});
    return ports;
}

} // namespace

ToolRig::ToolRig(const CampaignCommon::Watchdog &watchdog) : marker(SimDevice::markerBoard()), m_watch(watchdog, clock)
{
    if (!m_folder.isValid())
        return;
    // Whatever the tool keeps between runs (its settings, backups, documents) stays in the
    // run's folder: a run replays the same way whatever ran before it.
    const QDir dir(m_folder.path());
    for (const char *sub : {"home", "config", "data", "cache"})
        dir.mkpath(QLatin1String(sub));
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
}

ToolRig::~ToolRig()
{
    // The window owns the cable, which runs on the marker and the clock.
    m_window.reset();
}

bool ToolRig::ready(QString *why) const
{
    if (m_folder.isValid())
        return true;
    *why = QStringLiteral("no folder for the run: ") + m_folder.errorString();
    return false;
}

void ToolRig::startTool()
{
    auto sim = std::make_unique<SimSerialLine>(marker, clock);
    auto cable = std::make_unique<CableLine>(std::move(sim), [this] { watch(); });
    m_cable = cable.get();
    if (m_pulled)
        m_cable->pull();

    // The window connects while it is built, as when the program starts.
    MainWindowOptions options;
    options.autoConnect = true;
    options.catalogFolders = {QStringLiteral(TESSARY_BIN_DIR)};
    options.portLister = [listed = m_markerPortListed] { return listedPorts(listed); };
    if (!m_markerPortListed)
        options.portName = QLatin1String(CableLine::SimPortName);
    m_window = std::make_unique<MainWindow>(std::move(cable), &person, options);
    // The window serves its events while the link waits; the person's armed action is served
    // there too, as the click or key it stands for would be.
    m_window->controller().session().link().setIdleHook([this] { serveEvents(); });
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
}

void ToolRig::restartTool()
{
    m_armed = {};
    m_armedReady = false;
    m_window.reset();
    m_cable = nullptr;
    startTool();
}

void ToolRig::pullCable()
{
    m_pulled = true;
    if (m_cable)
        m_cable->pull();
}

void ToolRig::plugInCable()
{
    m_pulled = false;
    if (m_cable)
        m_cable->plugIn();
}

void ToolRig::armAtRequest(quint64 request, std::function<void()> action)
{
    m_armed = std::move(action);
    m_armedReady = false;
    m_cable->atRequest(request, [this] { m_armedReady = true; });
}

void ToolRig::atRequestOnCable(quint64 request, std::function<void()> action)
{
    m_armed = {};
    m_armedReady = false;
    m_cable->atRequest(request, std::move(action));
}

bool ToolRig::disarm()
{
    const bool pending = bool(m_armed);
    m_armed = {};
    m_armedReady = false;
    if (m_cable)
        m_cable->clearTrigger();
    return pending;
}

void ToolRig::newStep()
{
    m_watch.restart();
}

void ToolRig::watch()
{
    if (hung())
        return;
    m_hungWhy = m_watch.overrun();
    if (hung())
        m_cable->kill();
}

void ToolRig::serveEvents()
{
    if (m_armedReady && m_armed) {
        const std::function<void()> action = std::move(m_armed);
        m_armed = {};
        m_armedReady = false;
        action();
    }
    QCoreApplication::processEvents();
}

} // namespace PersonCampaign
