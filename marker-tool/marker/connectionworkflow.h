#pragma once

#include "markersession.h"
#include "portoptions.h"
#include "result.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <span>

class MarkerSettingsModel;

// The marker firmware's version as its EEPROM holds it.
struct FirmwareVersion
{
    quint32 major = 0;
    quint32 minor = 0;
    quint32 patch = 0;

    // "103" for 1.0.3; "XXX" when all three bytes are erased (255).
    QString statusText() const;
    // The tool supports firmware below 2.0.0 (and exactly 1.0.0).
    bool isOutdatedForTool() const;
};

// What the window shows of a connection: the toggle states of the Connect and Break/Reset
// actions, what the action rules depend on, and what the pages may show.
struct ConnectionState
{
    bool connected = false;
    bool settingsSynced = true;
    bool optionsOpenedByUser = false;

    // Toggle states of the checkable actions.
    bool connectOn = false;
    bool breakResetOn = false;
    bool runModeOn = false;

    // Last setConnectedActions(on).
    bool connectedActions = false;
    // "Sync Settings": enabled by an edit while connected only.
    bool syncEnabled = false;
    // A device profile is known (false for a device missing from devices.db): the memory
    // actions need its geometry.
    bool profileKnown = false;
    // Pages "Config 2" and "Config 3".
    bool config2Enabled = true;
    bool config3Enabled = true;

    FirmwareVersion firmwareVersion;
    // Part name and revision of the connected device ("Device 1555" when the row has no name).
    QString deviceDescription;
};

// Which actions of the window are enabled, from the connection state and the busy state.
struct ActionStates
{
    bool connect = false;
    bool disconnect = false;
    bool sync = false;
    bool abort = false;
    bool newFile = false;
    bool options = false;
    // Read Device, Update Software, Erase Device, Verify, Download Custom Boot Screen.
    bool memoryActions = false;
};
ActionStates actionStates(const ConnectionState &state, bool busy, bool newFileEnabled);

// Connect, sync, disconnect and the exit guard, on one session, with the settings model and
// the person. The window calls these from its actions and mirrors state() into its actions
// whenever stateChanged runs; markerctl and the tests drive it the same way.
class ConnectionWorkflow
{
public:
    ConnectionWorkflow(MarkerSession &session, MarkerSettingsModel &settings);

    const ConnectionState &state() const { return m_state; }
    // Called after every change of state().
    void setStateChangedHandler(std::function<void()> handler) { m_stateChanged = std::move(handler); }

    // Rates and write options as the persistent settings or the Options dialog give them.
    PortOptions &options() { return m_options; }
    // The serial ports the automatic selection looks at; default: the system's.
    void setPortLister(std::function<QList<PortEntry>()> lister) { m_listPorts = std::move(lister); }

    // Connect: automatic port selection unless the person chose one, reset into the
    // bootloader, identify, read the settings, show them and check the firmware version.
    // Success, ConnectFailed or SessionBusy. Runs again in full while connected.
    Result connect();
    // Holds the target in reset with BREAK (Connect's first step).
    void breakReset();
    // Writes the edited settings back (EEPROM offsets 0-510). On failure the connection drops.
    Result sync();
    // Disconnect: asks first when edits are not synced; false when the person said No.
    bool disconnect();
    // The exit guard: true when the tool may exit.
    bool confirmExit();
    // The disconnect step: releases the target, closes the port, disconnected state.
    void enterDisconnectedState();
    // Connect for the command line: Success when connected afterwards, else ConnectFailed.
    Result connectForCommandLine();

    // Values from the Options dialog (or the automatic selection): rates, write options, and a
    // port change, which renews the connection.
    void applyOptions(const PortChoice &choice);
    // The person opened the Options dialog: the automatic selection is over for this run.
    void noteOptionsOpenedByUser();
    // The port named by the person (command line --port): the automatic selection keeps it.
    void choosePort(const QString &portName);

    // The edit step of the settings model.
    void markEdited();
    // An operation started or ended: "Sync Settings" is disabled either way.
    void noteBusyChanged();

private:
    bool openPortFailed();
    void identify(const MarkerSession::BusyGuard &busy, const BootInfo &info);
    bool readSettings();
    bool writeAndCheckSettings(std::span<const quint32> record);
    void changed();
    bool settingsWritable() const;
    void debugTime(const char *label) const;

    MarkerSession &m_session;
    MarkerSettingsModel &m_settings;
    ConnectionState m_state;
    PortOptions m_options;
    std::function<QList<PortEntry>()> m_listPorts;
    std::function<void()> m_stateChanged;
    QElapsedTimer m_connectTimer;
    // A port named on the command line: the automatic selection leaves it alone.
    bool m_portChosen = false;
};
