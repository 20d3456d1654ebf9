#pragma once

#include "markersession.h"
#include "portoptions.h"
#include "result.h"

#include <QElapsedTimer>
#include <QList>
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

// Where the line to the marker stands.
enum class LinkPhase {
    // Port closed, the target let go.
    Released,
    // The target held in reset with BREAK.
    HeldInReset,
    // A connect released the target into its bootloader and waits for its answer.
    Connecting,
    // The bootloader answered and the device is identified: the memory actions may run.
    InBootloader,
};

// What a connection is: the line, the device found, the settings' sync state, and what the
// pages may show. The front ends draw their actions from it.
struct ConnectionState
{
    bool connected = false;
    bool settingsSynced = true;
    // The last sync wrote the settings as they were when it began; edits arrived while it
    // wrote and wait for the next one. Cleared when the connection changes.
    bool editedDuringSync = false;
    bool optionsOpenedByUser = false;
    LinkPhase phase = LinkPhase::Released;

    // A connect holds the marker: from its start until it fails or the marker is let go.
    bool connectHeld() const
    {
        return phase == LinkPhase::Connecting || phase == LinkPhase::InBootloader;
    }

    // A device profile is known (false for a device missing from devices.db): the memory
    // actions need its geometry.
    bool profileKnown = false;
    // Why it is not, said as the cause and what to do (devices.db missing, or the device not
    // in it); empty while it is known.
    QString unknownDeviceText;
    // The settings can be written: the device is known and has EEPROM.
    bool settingsWritable = false;
    // Pages "Config 2" and "Config 3".
    bool config2Enabled = true;
    bool config3Enabled = true;

    // The version the EEPROM holds; the firmware's only while firmwareComplete.
    FirmwareVersion firmwareVersion;
    // Program memory holds the firmware's entry (its commit mark): the last write of firmware
    // was completed. False after an erase or a write that stopped before its end.
    bool firmwareComplete = true;
    // Part name and revision of the connected device ("Device 1555" when the row has no name).
    QString deviceDescription;
};

// Connect, sync, disconnect and the exit guard, on one session, with the settings model and
// the person: the one connect procedure of every front end. The window calls these from its
// actions and draws its actions from state() whenever stateChanged runs; the command line,
// markerctl, the benches and the tests drive it the same way.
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
    // Holds the target in reset with BREAK (Connect's first step); false when the port could
    // not be opened (then disconnected).
    bool breakReset();
    // Writes the marker's settings as last read, with the pages over them, back to EEPROM
    // offsets 0-510 and reads them back. On failure the connection drops.
    Result sync();
    // Disconnect: asks first when edits are not synced; false when the person said No.
    bool disconnect();
    // The exit guard: true when the tool may exit.
    bool confirmExit();
    // The disconnect step: releases the target, closes the port, disconnected state.
    void enterDisconnectedState();

    // Values from the Options dialog (or the automatic selection): rates, write options, and a
    // port change, which renews the connection.
    void applyOptions(const PortChoice &choice);
    // The person opened the Options dialog: the automatic selection is over for this run.
    void noteOptionsOpenedByUser();
    // The port named by the person (command line --port): the automatic selection keeps it.
    void choosePort(const QString &portName);

    // The edit step of the settings model: unsynced while connected.
    void markEdited();
    // The pages show the settings the marker holds (as last read back), synced: after a
    // restore wrote the marker's EEPROM and read it back.
    void showMarkerSettings();

    // AutomaticBaud or the fixed rate: what the Options dialog shows as chosen.
    qint32 chosenBootloadBaud() const;

private:
    // Under Automatic, the rate this connect starts at (RateNegotiation::connectRate()).
    void chooseConnectRate();
    // Under Automatic, after the device is identified: the climb to the fastest rate the
    // line holds. False when the marker stopped answering (then disconnected).
    bool raiseRate();
    bool openPortFailed();
    // False when the marker stopped answering before it was identified (then disconnected).
    bool identify(const MarkerSession::BusyGuard &busy, const BootInfo &info);
    bool readSettings();
    bool checkFirmware();
    // A read of connect failed: disconnected, the person told what could not be read; false.
    bool endConnect(Result result, const QString &what);
    QList<quint32> recordToWrite() const;
    bool writeAndCheckSettings(std::span<const quint32> record);
    void changed();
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
    // Edits so far: a sync tells from it whether one arrived while it wrote.
    quint64 m_edits = 0;
};
