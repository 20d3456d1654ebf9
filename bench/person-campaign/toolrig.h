#pragma once

#include "cableline.h"
#include "linkclock.h"
#include "persontool.h"
#include "simmarker.h"
#include "trialwatchdog.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class MainWindow;

namespace PersonCampaign {

// The window of marker-tool offscreen, with its persistent settings, documents and data in a
// folder of the run's own, on the marker's board simulated in-process on a virtual clock,
// through a cable the person can pull. Closing the window and starting the tool again builds
// a new window (which connects by itself) on the same marker and cable.
//
// Something the person does in the middle of an operation is armed to a request number: once
// the tool has sent that request, the action runs the next time the window serves its events
// while it waits on the line, as a click or a key press would be served.
class ToolRig
{
public:
    // watchdog: the bounds of one step (line time, calls on the line).
    explicit ToolRig(const CampaignCommon::Watchdog &watchdog);
    ~ToolRig();

    bool ready(QString *why) const;
    QString folder() const { return m_folder.path(); }

    // Whether the system's list of ports shows the marker's adapter; when it does not, the
    // tool is started with the marker's port named (as --port names it). Before startTool.
    void listMarkerPort(bool listed) { m_markerPortListed = listed; }
    bool markerPortListed() const { return m_markerPortListed; }

    // Builds the window (which connects at once) and shows it as the active window.
    void startTool();
    // The window was closed: it goes, and the tool starts again.
    void restartTool();
    MainWindow &window() { return *m_window; }

    CableLine &cable() { return *m_cable; }
    void pullCable();
    void plugInCable();
    bool cablePulled() const { return m_pulled; }

    // action runs at the first serve of events after request number `request` (counted by
    // the cable since it was made); at most one action is armed.
    void armAtRequest(quint64 request, std::function<void()> action);
    // The same, but at once inside the cable (the cable pulled while a request goes out).
    void atRequestOnCable(quint64 request, std::function<void()> action);
    // Drops an action that never came to run; true when there was one.
    bool disarm();

    // A new step: the watchdog's bounds count from now.
    void newStep();
    // The step ran past a bound (the line was cut dead to end it); why.
    bool hung() const { return !m_hungWhy.isEmpty(); }
    QString hungWhy() const { return m_hungWhy; }

    VirtualClock clock;
    SimMarker marker;
    PersonAtTool person;

private:
    void watch();
    void serveEvents();

    CampaignCommon::TrialWatch m_watch;
    QTemporaryDir m_folder;
    std::unique_ptr<MainWindow> m_window;
    CableLine *m_cable = nullptr;
    bool m_pulled = false;
    bool m_markerPortListed = true;
    QString m_hungWhy;
    std::function<void()> m_armed;
    bool m_armedReady = false;
};

} // namespace PersonCampaign
