#pragma once

#include "eeprombackup.h"
#include "portoptions.h"
#include "ratememory.h"
#include "serialline.h"
#include "windowactions.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class MarkerController;
class MarkerSession;
class QLabel;
class MarkerSettings;
class PersonInterface;
class ReloadWindow;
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
    // Where the backups of the marker's EEPROM go; empty: "backups" in the user's data folder.
    QString backupFolder;
};

// The window of marker-tool: a shell over one MarkerController. It owns the controller and the
// settings pages bound to the controller's settings model; its slots call into the workflows,
// and its actions mirror the connection and busy state.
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

    MarkerController &controller() { return *m_controller; }
    WindowPerson &windowPerson() { return *m_person; }
    const WindowActions &actions() const { return m_actions; }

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
    void on_actionUser_Guide_triggered();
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
    void on_actionRestore_Marker_Backup_triggered();

private:
    void restoreGeometry(const WindowSettings &saved);
    void restoreLine(const WindowSettings &saved);
    void saveSettings() const;
    void connectToMarker();
    void showConnectionState();
    // The session's backup hook: the marker's EEPROM into the backup folder, the newest kept,
    // the file named in the status bar.
    EepromBackup::Saved saveBackup(MarkerSession &session);

    std::unique_ptr<Ui::MainWindow> ui;
    // The rates negotiated per port, in the persistent settings; outlives the controller.
    StoredRateMemory m_rateMemory;
    std::unique_ptr<WindowPerson> m_person;
    std::unique_ptr<ReloadWindow> m_reloadWindow;
    std::unique_ptr<MarkerController> m_controller;
    // The pages bound to the controller's settings model.
    std::unique_ptr<MarkerSettings> m_pages;
    WindowActions m_actions;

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
    QPointer<QWidget> m_userGuide;
    QString m_backupFolder;
    // The last backup's name, kept in the status bar while status texts come and go.
    QLabel *m_backupLabel = nullptr;
    // The status bar's baud label: the rate in use while connected.
    QLabel *m_baudLabel = nullptr;
};
