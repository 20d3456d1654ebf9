#pragma once

#include "portoptions.h"
#include "serialline.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class BootScreenDownload;
class ConnectionWorkflow;
class DeviceActions;
class FirmwareUpdate;
class HexImportStep;
class IncrementalReload;
class MarkerSession;
class MarkerSettings;
class MarkerSettingsModel;
class PersonInterface;
class ReloadWindow;
class SettingsFileWorkflow;
class WindowPerson;
struct WindowSettings;

namespace Ui {
class MainWindow;
}

// How a window starts besides its persistent settings. The program uses the defaults (plus the
// command line's port); tests start windows that do not connect by themselves, or that find
// devices.db and the serial ports where the test put them.
struct MainWindowOptions
{
    // Connect while the window is built, before it shows.
    bool autoConnect = true;
    // A port the person named (command line --port); the automatic selection keeps it.
    QString portName;
    // Where devices.db is looked for; empty: the catalog's own search.
    QStringList catalogFolders;
    // The serial ports the automatic selection looks at; empty: the system's.
    std::function<QList<PortEntry>()> portLister;
};

// The window of marker-tool: a shell over one MarkerSession. It owns the session, the settings
// model with its pages, the connection workflow and the device actions; its slots call into
// them, and its actions mirror the connection and busy state.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    using Options = MainWindowOptions;

    // line: the port to talk over (the simulator's in a test); none: a real serial port.
    // person: scripted answers for a test; none: message boxes and file dialogs.
    explicit MainWindow(std::unique_ptr<SerialLine> line = {}, PersonInterface *person = nullptr,
                        const Options &options = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    MarkerSession &session() { return *m_session; }
    MarkerSettingsModel &settingsModel() { return *m_settingsModel; }
    MarkerSettings &settingsPages() { return *m_settings; }
    ConnectionWorkflow &workflow() { return *m_workflow; }
    WindowPerson &windowPerson() { return *m_person; }
    DeviceActions &deviceActions() { return *m_deviceActions; }
    HexImportStep &hexImport() { return *m_hexImport; }
    FirmwareUpdate &firmwareUpdate() { return *m_firmwareUpdate; }
    IncrementalReload &incrementalReload() { return *m_reload; }

    // An operation on the marker starts or ends: conflicting actions, the busy cursor.
    void setBusy(bool busy);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_action_Bootloader_Mode_triggered();
    void on_actionWrite_Settings_to_Board_triggered();
    void on_actionDisconnect_triggered();
    void on_actionExit_triggered();
    void on_action_Settings_triggered();
    void on_actionHow_To_triggered();
    void on_action_About_triggered();
    void on_actionSave_User_Settings_triggered();
    void on_actionLoad_User_Settings_triggered();
    void on_actionLoad_Custom_Boot_Screen_triggered();
    void on_actionRead_Device_triggered();
    void on_actionErase_Device_triggered();
    void on_actionWrite_Device_triggered();
    void on_action_Verify_Device_triggered();
    void on_actionAbort_Operation_triggered();
    void on_actionClear_Memory_triggered();

private:
    void restoreGeometry(const WindowSettings &saved);
    void restoreLine(const WindowSettings &saved);
    void saveSettings() const;
    void connectToMarker();
    void showConnectionState();

    std::unique_ptr<Ui::MainWindow> ui;
    std::unique_ptr<WindowPerson> m_person;
    std::unique_ptr<MarkerSession> m_session;
    std::unique_ptr<MarkerSettingsModel> m_settingsModel;
    std::unique_ptr<MarkerSettings> m_settings;
    std::unique_ptr<ConnectionWorkflow> m_workflow;
    std::unique_ptr<DeviceActions> m_deviceActions;
    std::unique_ptr<SettingsFileWorkflow> m_settingsFiles;
    std::unique_ptr<BootScreenDownload> m_bootScreen;
    std::unique_ptr<HexImportStep> m_hexImport;
    std::unique_ptr<FirmwareUpdate> m_firmwareUpdate;
    std::unique_ptr<ReloadWindow> m_reloadWindow;
    std::unique_ptr<IncrementalReload> m_reload;

    // Kept for the next run only; nothing in this window uses them.
    QString m_fileName;
    QString m_txFileName;
    QString m_rxFileName;
    bool m_allowRxFileOverwrite = false;

    // The ports the Options dialog and the automatic selection offer.
    std::function<QList<PortEntry>()> m_listPorts = systemPorts;
    bool m_busyCursor = false;
    // "&New" keeps its initial disabled state until an operation has run.
    bool m_newFileEnabled = false;
    QPointer<QWidget> m_lastHowto;
};
