/*
 * Builds the main window around a MarkerController and keeps its actions in step with the
 * connection. The constructor restores the saved window and port settings and plugs the window's
 * person, reload view, backup saver and idle hook into the controller's session and workflows. It
 * then puts the connection into its disconnected state and can connect at once. Each state change
 * or settings edit goes through WindowActions and then showConnectionState, which works out which
 * actions are enabled and checked. The menu slots forward to the controller's workflows, and the
 * destructor saves settings and removes the pages before the controller they are bound to.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "bootlink.h"
#include "bootscreendownload.h"
#include "bootscreenoffer.h"
#include "connectionworkflow.h"
#include "deviceactions.h"
#include "eepromrestore.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "incrementalreload.h"
#include "markercontroller.h"
#include "markersession.h"
#include "markersettings.h"
#include "markersettingsmodel.h"
#include "ratenegotiation.h"
#include "reloadwindow.h"
#include "serialline.h"
#include "settingsfileworkflow.h"
#include "tooltitle.h"
#include "windowgeometry.h"
#include "windowperson.h"
#include "windowsettingsstore.h"

#include "abouttext.h"
#include "dialogresources.h"
#include "howto.h"
#include "settingsdialog.h"
#include "userguide.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QSettings>
#include <QStandardPaths>

namespace {
// A second help window opens this far right and down of the one before, so both can be seen.
constexpr QPoint HowtoOffset{30, 30};
// Backups of the marker's EEPROM kept in the user's data folder; older ones go.
constexpr int BackupsKept = 20;

// The title and the "Run Mode" action, where a watched-file reload shows itself.
class WindowReloadView final : public ReloadWindow
{
public:
    // Holds references, so it must not outlive the window or the action. The window owns it
    // through m_reloadWindow.
    WindowReloadView(QMainWindow &window, QAction &runMode) : m_window(window), m_runMode(runMode) {}
    QString title() const override { return m_window.windowTitle(); }
    void setTitle(const QString &title) override { m_window.setWindowTitle(title); }
    bool runMode() const override { return m_runMode.isChecked(); }
    void setRunMode(bool on) override { m_runMode.setChecked(on); }

private:
    QMainWindow &m_window;
    QAction &m_runMode;
};
} // namespace

MainWindow::MainWindow(std::unique_ptr<SerialLine> line, PersonInterface *person,
                       const Options &options, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>())
{
    // The icons live in a static library: nothing would pull their registration in otherwise.
    loadDialogResources();
    ui->setupUi(this);
    setWindowTitle(versionedToolTitle());
    ui->tabWidget->setCurrentIndex(0);

    // A default QSettings reads under the organisation and application names that main sets before
    // building the window.
    QSettings store;
    const WindowSettings saved = WindowSettings::load(store);
    restoreGeometry(saved);
    m_fileName = saved.fileName;
    m_txFileName = saved.txFileName;
    m_rxFileName = saved.rxFileName;
    m_allowRxFileOverwrite = saved.allowRxFileOverwrite;

    m_baudLabel = new QLabel(this);
    m_baudLabel->setObjectName(QStringLiteral("baudRateLabel"));
    statusBar()->addPermanentWidget(m_baudLabel);
    m_person = std::make_unique<WindowPerson>(*this, person);
    m_reloadWindow = std::make_unique<WindowReloadView>(*this, *ui->action_Run_Mode);
    // The controller takes the line by move. Everything after this point reaches the session and
    // workflows through the controller.
    m_controller = std::make_unique<MarkerController>(*m_person, std::move(line));
    m_controller->incrementalReload().setWindow(*m_reloadWindow);
    MarkerSession &session = m_controller->session();
    ConnectionWorkflow &connection = m_controller->connection();
    // A cancelled prompt turns into an abort request. The lambda holds a reference to the session,
    // which lives as long as the controller.
    m_person->setCancelHandler([&session] { session.requestAbort(); });
    session.rateNegotiation().setMemory(&m_rateMemory);
    // The link waits on the GUI thread: the window repaints and Abort works meanwhile.
    session.link().setIdleHook([] { QCoreApplication::processEvents(); });
    if (!options.catalogFolders.isEmpty())
        session.setCatalogFolders(options.catalogFolders);
    // With no folder given, backups go to a "backups" folder inside the platform's writable
    // application-data location.
    m_backupFolder = options.backupFolder.isEmpty()
                         ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               + QStringLiteral("/backups")
                         : options.backupFolder;
    m_backupLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_backupLabel);
    // The session calls back into saveBackup, which also updates the status-bar label.
    session.setEepromBackup([this](MarkerSession &s) { return saveBackup(s); });

    m_pages = std::make_unique<MarkerSettings>(
        m_controller->settings(),
        QList<QWidget *>{ui->configTab1, ui->configTab2, ui->configTab3, ui->systemTab});
    if (options.portLister)
        m_listPorts = options.portLister;
    connection.setPortLister(m_listPorts);
    // This must come after the controller exists, since it writes to the controller's port and
    // port options. It also sets the incremental checkbox that the next line reads.
    restoreLine(saved);
    // The option decides, at any time, whether the file imported last is watched.
    IncrementalReload &reload = m_controller->incrementalReload();
    reload.setEnabled(ui->action_Incremental_Bootloading->isChecked());
    // After the initial value, each toggle of the action passes straight to the reload.
    connect(ui->action_Incremental_Bootloading, &QAction::toggled, this,
            [&reload](bool on) { reload.setEnabled(on); });

    // Every connection state change first updates the action bookkeeping, then redraws the enabled
    // and checked states from it.
    connection.setStateChangedHandler([this] {
        m_actions.noteStateChanged(m_controller->connection().state());
        showConnectionState();
    });
    // The controller marks the edit first (connected: unsynced); then Sync may be enabled.
    connect(&m_controller->settings(), &MarkerSettingsModel::edited, this, [this] {
        m_actions.noteEdited(m_controller->connection().state());
        showConnectionState();
    });

    // The disconnected state is entered once every handler is installed, so the state handler
    // already updates the actions.
    connection.enterDisconnectedState();
    m_controller->settings().setDwellLock(1);
    // A "--port" name is applied after restoreLine, so it wins over the saved port name.
    if (!options.portName.isEmpty())
        connection.choosePort(options.portName);
    showConnectionState();

    // This connects during construction. The command-line sequence later connects again on its
    // own.
    if (options.autoConnect)
        connectToMarker();
}

MainWindow::~MainWindow()
{
    // Settings are saved first, while the controller that saveSettings reads still exists.
    saveSettings();
    ConnectionWorkflow &connection = m_controller->connection();
    connection.enterDisconnectedState();
    // The disconnect runs while the handler still updates the window. The handler is then cleared,
    // so nothing calls back into the window as it is destroyed.
    connection.setStateChangedHandler({});
    // The pages are bound to the controller's model: they go first.
    m_pages.reset();
    m_controller.reset();
}

void MainWindow::restoreGeometry(const WindowSettings &saved)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024 × 768 area is assumed for the clamp.
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    resize(saved.size);
    // The saved position goes through clampedWindowPosition against the available desktop area
    // before the move.
    move(clampedWindowPosition(saved.pos, saved.size, desktop));
}

// Port name and rate go on the closed port; they take effect when Connect opens it.
void MainWindow::restoreLine(const WindowSettings &saved)
{
    SerialLine *port = m_controller->session().link().port();
    port->setPortName(saved.portName);
    // The closed port is preset to the bootload rate, not the application rate.
    port->setBaudRate(saved.bootloadBaudRate);
    PortOptions &rates = m_controller->connection().options();
    rates.automaticBootloadBaud = saved.automaticBootloadBaud;
    rates.bootloadBaudRate = saved.bootloadBaudRate;
    rates.applicationBaudRate = saved.applicationBaudRate;
    m_controller->session().writeOptions() = saved.writeOptions;
    ui->action_Incremental_Bootloading->setChecked(saved.incrementalBootloading);
}

void MainWindow::saveSettings() const
{
    WindowSettings s;
    s.size = size();
    s.pos = pos();
    // The HEX file imported last, else the one of the run before.
    const QString &imported = m_controller->hexImport().fileName();
    // An empty name means nothing was imported this run, so the previous run's file is kept rather
    // than cleared.
    s.fileName = imported.isEmpty() ? m_fileName : imported;
    s.txFileName = m_txFileName;
    s.rxFileName = m_rxFileName;
    s.allowRxFileOverwrite = m_allowRxFileOverwrite;
    MarkerSession &session = m_controller->session();
    const PortOptions &rates = m_controller->connection().options();
    s.portName = session.link().port()->portName();
    s.automaticBootloadBaud = rates.automaticBootloadBaud;
    s.bootloadBaudRate = rates.bootloadBaudRate;
    s.applicationBaudRate = rates.applicationBaudRate;
    s.writeOptions = session.writeOptions();
    s.incrementalBootloading = ui->action_Incremental_Bootloading->isChecked();
    QSettings store;
    s.save(store);
}

void MainWindow::connectToMarker()
{
    ConnectionWorkflow &connection = m_controller->connection();
    connection.connect();
    // Focus moves to the tabs only when the connect left the marker connected.
    if (connection.state().connected)
        ui->tabWidget->setFocus();
}

EepromBackup::Saved MainWindow::saveBackup(MarkerSession &session)
{
    // Each backup is written with the port name, the session profile and the marker's EEPROM, and
    // at most BackupsKept (20) are kept.
    const EepromBackup::Saved saved =
        EepromBackup::save({m_backupFolder, BackupsKept, false}, session.link().port()->portName(),
                           session.profile(), session.markerEeprom());
    // Only a saved backup changes the label, so a failed one leaves the previous text showing.
    if (saved.ok()) {
        m_backupLabel->setText(tr("Backup: %1").arg(QFileInfo(saved.eepromFile).fileName()));
        m_backupLabel->setToolTip(QDir::toNativeSeparators(saved.eepromFile));
    }
    return saved;
}

void MainWindow::showConnectionState()
{
    const ConnectionState &state = m_controller->connection().state();
    // All enabled states come from one ActionStates value computed from the connection state, the
    // session's busy flag and m_newFileEnabled.
    const ActionStates on =
        m_actions.states(state, m_controller->session().isBusy(), m_newFileEnabled);
    ui->action_Bootloader_Mode->setEnabled(on.connect);
    ui->actionDisconnect->setEnabled(on.disconnect);
    ui->actionWrite_Settings_to_Board->setEnabled(on.sync);
    ui->actionAbort_Operation->setEnabled(on.abort);
    ui->actionClear_Memory->setEnabled(on.newFile);
    ui->action_Settings->setEnabled(on.options);
    ui->actionLoad_User_Settings->setEnabled(on.settingsEditable);
    if (m_pages)
        m_pages->setEditable(on.settingsEditable);
    for (QAction *memoryAction : {ui->actionRead_Device, ui->actionWrite_Device, ui->actionErase_Device,
                                  ui->action_Verify_Device, ui->actionLoad_Custom_Boot_Screen})
        memoryAction->setEnabled(on.memoryActions);
    // Restore also needs the connection state to allow writing settings, not just the memory
    // actions.
    ui->actionRestore_Marker_Backup->setEnabled(on.memoryActions && state.settingsWritable);

    ui->action_Bootloader_Mode->setChecked(WindowActions::connectOn(state));
    ui->action_BreakReset_Mode->setChecked(WindowActions::breakResetOn(state));
    ui->action_Run_Mode->setChecked(WindowActions::runModeOn(state));
    ui->tabWidget->setTabEnabled(1, state.config2Enabled);
    ui->tabWidget->setTabEnabled(2, state.config3Enabled);
    // The rate the link runs at, negotiated or fixed; nothing while no marker is connected.
    m_baudLabel->setText(state.phase == LinkPhase::InBootloader
                             ? m_controller->session().link().baudRateText() + QStringLiteral(" bps")
                             : QString());
}

void MainWindow::setBusy(bool busy)
{
    // m_busyCursor allows only one override cursor at a time. The calls true, true, false push the
    // wait cursor once and pop it once.
    if (busy && !m_busyCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && m_busyCursor)
        QApplication::restoreOverrideCursor();
    m_busyCursor = busy;
    // New File is enabled again on every busy change, whether busy or idle.
    m_newFileEnabled = true;
    // Without a controller, only the cursor changes. That is the case before the constructor
    // creates it and after the destructor resets it.
    if (!m_controller)
        return;
    m_actions.noteBusyChanged();
    showConnectionState();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // If the person declines, the window stays open and nothing is aborted.
    if (!m_controller->connection().confirmExit()) {
        event->ignore();
        return;
    }
    // A running operation stops at its next packet; the window goes once it has unwound.
    m_controller->session().requestAbort();
    event->accept();
}

void MainWindow::on_action_Bootloader_Mode_triggered()
{
    connectToMarker();
}

void MainWindow::on_actionWrite_Settings_to_Board_triggered()
{
    m_controller->connection().sync();
}

void MainWindow::on_actionDisconnect_triggered()
{
    m_controller->connection().disconnect();
}

void MainWindow::on_actionExit_triggered()
{
    if (!m_controller->connection().confirmExit())
        return;
    m_controller->session().requestAbort();
    // Leaves the event loop with 0. In the sequence path, main ignores this value and returns the
    // step's code.
    QCoreApplication::exit(0);
}

void MainWindow::on_action_Settings_triggered()
{
    MarkerSession &session = m_controller->session();
    ConnectionWorkflow &connection = m_controller->connection();
    // The port list is fetched fresh each time the dialog opens.
    Settings dialog(m_listPorts(), this);
    dialog.selectPort(session.link().port()->portName());
    dialog.selectApplicationBaudRate(connection.options().applicationBaudRate);
    dialog.selectBootloadBaudRate(connection.chosenBootloadBaud());
    const WriteOptions &writeOptions = session.writeOptions();
    dialog.setWriteFlash(writeOptions.writeFlash);
    dialog.setWriteConfig(writeOptions.writeConfig);
    dialog.setWriteEeprom(writeOptions.writeEeprom);
    // The workflow is told before the dialog runs. A rejected dialog applies nothing.
    connection.noteOptionsOpenedByUser();
    if (dialog.exec() == QDialog::Accepted)
        connection.applyOptions(dialog.choice());
}

void MainWindow::on_actionHow_To_triggered()
{
    // A new dialog each time, parented to the window so it is deleted with it.
    auto *help = new howto(this);
    // Each new help window is placed 30 to the right and 30 down from the last one.
    if (m_lastHowto)
        help->move(m_lastHowto->pos() + HowtoOffset);
    help->show();
    m_lastHowto = help;
}

// One guide window: asking again brings it to the front.
void MainWindow::on_actionUser_Guide_triggered()
{
    if (m_userGuide) {
        m_userGuide->raise();
        m_userGuide->activateWindow();
        return;
    }
    const QString guide = UserGuide::path();
    // With no guide installed, a warning names the folder it belongs in and no window opens.
    if (guide.isEmpty()) {
        m_person->warning(tr("User Guide"),
                          tr("The user guide is not installed here. It belongs in %1.")
                              .arg(QDir::toNativeSeparators(UserGuide::expectedPath())));
        return;
    }
    auto *window = new UserGuideWindow(guide, this);
    window->show();
    m_userGuide = window;
}

void MainWindow::on_action_About_triggered()
{
    QMessageBox::about(this, tr("About"), aboutText());
}

void MainWindow::on_actionSave_User_Settings_triggered()
{
    m_controller->settingsFiles().save();
}

void MainWindow::on_actionLoad_User_Settings_triggered()
{
    m_controller->settingsFiles().load();
}

void MainWindow::on_actionLoad_Custom_Boot_Screen_triggered()
{
    // The offer to show the boot screen comes only after an actual download, not after a cancel or
    // a failure.
    if (m_controller->bootScreen().run() == BootScreenDownload::Outcome::Downloaded)
        offerToShowBootScreen(*m_controller);
}

void MainWindow::on_actionRead_Device_triggered()
{
    m_controller->deviceActions().readDevice();
}

void MainWindow::on_actionErase_Device_triggered()
{
    m_controller->deviceActions().eraseDevice();
}

void MainWindow::on_actionWrite_Device_triggered()
{
    m_controller->firmwareUpdate().runAction();
}

// With Control held the verify reads all of program memory back instead of comparing CRCs.
void MainWindow::on_action_Verify_Device_triggered()
{
    const bool controlHeld = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    m_controller->deviceActions().verifyDevice(true, controlHeld);
}

void MainWindow::on_actionAbort_Operation_triggered()
{
    m_controller->session().requestAbort();
}

void MainWindow::on_actionRestore_Marker_Backup_triggered()
{
    m_controller->eepromRestore().run(m_backupFolder);
}

void MainWindow::on_actionClear_Memory_triggered()
{
    // A wait cursor set directly, not through setBusy, so m_busyCursor and the action states are
    // left as they are.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_controller->incrementalReload().forgetFile();
    QApplication::restoreOverrideCursor();
}
