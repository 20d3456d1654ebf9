#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "bootlink.h"
#include "bootscreendownload.h"
#include "connectionworkflow.h"
#include "deviceactions.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "incrementalreload.h"
#include "markersession.h"
#include "markersettings.h"
#include "markersettingsmodel.h"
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

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

namespace {
// A second help window opens this far right and down of the one before, so both can be seen.
constexpr QPoint HowtoOffset{30, 30};

// The title and the "Run Mode" action, where a watched-file reload shows itself.
class WindowReloadView final : public ReloadWindow
{
public:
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

    QSettings store;
    const WindowSettings saved = WindowSettings::load(store);
    restoreGeometry(saved);
    m_fileName = saved.fileName;
    m_txFileName = saved.txFileName;
    m_rxFileName = saved.rxFileName;
    m_allowRxFileOverwrite = saved.allowRxFileOverwrite;

    m_person = std::make_unique<WindowPerson>(*this, person);
    m_session = line ? std::make_unique<MarkerSession>(std::move(line), *m_person)
                     : std::make_unique<MarkerSession>(*m_person);
    m_person->setCancelHandler([this] { m_session->requestAbort(); });
    // The link waits on the GUI thread: the window repaints and Abort works meanwhile.
    m_session->link().setIdleHook([] { QCoreApplication::processEvents(); });
    if (!options.catalogFolders.isEmpty())
        m_session->setCatalogFolders(options.catalogFolders);

    m_settingsModel = std::make_unique<MarkerSettingsModel>();
    m_settings = std::make_unique<MarkerSettings>(
        *m_settingsModel, QList<QWidget *>{ui->configTab1, ui->configTab2, ui->configTab3, ui->systemTab});
    m_workflow = std::make_unique<ConnectionWorkflow>(*m_session, *m_settingsModel);
    m_deviceActions = std::make_unique<DeviceActions>(*m_session);
    m_settingsFiles = std::make_unique<SettingsFileWorkflow>(*m_person, *m_settingsModel);
    m_bootScreen = std::make_unique<BootScreenDownload>(
        *m_session, [this] { m_workflow->enterDisconnectedState(); });
    m_hexImport = std::make_unique<HexImportStep>(*m_session);
    m_firmwareUpdate = std::make_unique<FirmwareUpdate>(*m_session, *m_workflow, *m_hexImport);
    m_reloadWindow = std::make_unique<WindowReloadView>(*this, *ui->action_Run_Mode);
    m_reload = std::make_unique<IncrementalReload>(*m_session, *m_workflow, *m_firmwareUpdate,
                                                   *m_deviceActions, *m_reloadWindow);
    m_hexImport->setImportedHandler([this](const QString &fileName) { m_reload->watchFile(fileName); });
    if (options.portLister)
        m_listPorts = options.portLister;
    m_workflow->setPortLister(m_listPorts);
    restoreLine(saved);
    // The option decides, at any time, whether the file imported last is watched.
    m_reload->setEnabled(ui->action_Incremental_Bootloading->isChecked());
    connect(ui->action_Incremental_Bootloading, &QAction::toggled, this,
            [this](bool on) { m_reload->setEnabled(on); });

    m_workflow->setStateChangedHandler([this] { showConnectionState(); });
    connect(m_settingsModel.get(), &MarkerSettingsModel::edited, this, [this] { m_workflow->markEdited(); });

    m_workflow->enterDisconnectedState();
    m_settingsModel->setDwellLock(1);
    if (!options.portName.isEmpty())
        m_workflow->choosePort(options.portName);
    showConnectionState();

    if (options.autoConnect)
        connectToMarker();
}

MainWindow::~MainWindow()
{
    saveSettings();
    m_workflow->enterDisconnectedState();
    // The workflow and the pages hold references into the session: they go first.
    m_workflow->setStateChangedHandler({});
    m_reload.reset();
    m_bootScreen.reset();
    m_settingsFiles.reset();
    m_firmwareUpdate.reset();
    m_hexImport.reset();
    m_deviceActions.reset();
    m_workflow.reset();
    m_settings.reset();
    m_settingsModel.reset();
    m_session.reset();
}

void MainWindow::restoreGeometry(const WindowSettings &saved)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    resize(saved.size);
    move(clampedWindowPosition(saved.pos, saved.size, desktop));
}

// Port name and rate go on the closed port; they take effect when Connect opens it.
void MainWindow::restoreLine(const WindowSettings &saved)
{
    SerialLine *port = m_session->link().port();
    port->setPortName(saved.portName);
    port->setBaudRate(saved.bootloadBaudRate);
    m_workflow->options().bootloadBaudRate = saved.bootloadBaudRate;
    m_workflow->options().applicationBaudRate = saved.applicationBaudRate;
    m_session->writeOptions() = saved.writeOptions;
    m_session->writer().setWriteConfig(saved.writeOptions.writeConfig);
    m_session->verifier().setWriteConfig(saved.writeOptions.writeConfig);
    ui->action_Incremental_Bootloading->setChecked(saved.incrementalBootloading);
}

void MainWindow::saveSettings() const
{
    WindowSettings s;
    s.size = size();
    s.pos = pos();
    // The HEX file imported last, else the one of the run before.
    s.fileName = m_hexImport->fileName().isEmpty() ? m_fileName : m_hexImport->fileName();
    s.txFileName = m_txFileName;
    s.rxFileName = m_rxFileName;
    s.allowRxFileOverwrite = m_allowRxFileOverwrite;
    s.portName = m_session->link().port()->portName();
    s.bootloadBaudRate = m_workflow->options().bootloadBaudRate;
    s.applicationBaudRate = m_workflow->options().applicationBaudRate;
    s.writeOptions = m_session->writeOptions();
    s.incrementalBootloading = ui->action_Incremental_Bootloading->isChecked();
    QSettings store;
    s.save(store);
}

void MainWindow::connectToMarker()
{
    m_workflow->connect();
    if (m_workflow->state().connected)
        ui->tabWidget->setFocus();
}

void MainWindow::showConnectionState()
{
    const ConnectionState &state = m_workflow->state();
    const ActionStates on = actionStates(state, m_session->isBusy(), m_newFileEnabled);
    ui->action_Bootloader_Mode->setEnabled(on.connect);
    ui->actionDisconnect->setEnabled(on.disconnect);
    ui->actionWrite_Settings_to_Board->setEnabled(on.sync);
    ui->actionAbort_Operation->setEnabled(on.abort);
    ui->actionClear_Memory->setEnabled(on.newFile);
    ui->action_Settings->setEnabled(on.options);
    for (QAction *memoryAction : {ui->actionRead_Device, ui->actionWrite_Device, ui->actionErase_Device,
                                  ui->action_Verify_Device, ui->actionLoad_Custom_Boot_Screen})
        memoryAction->setEnabled(on.memoryActions);

    ui->action_Bootloader_Mode->setChecked(state.connectOn);
    ui->action_BreakReset_Mode->setChecked(state.breakResetOn);
    ui->action_Run_Mode->setChecked(state.runModeOn);
    ui->tabWidget->setTabEnabled(1, state.config2Enabled);
    ui->tabWidget->setTabEnabled(2, state.config3Enabled);
}

void MainWindow::setBusy(bool busy)
{
    if (busy && !m_busyCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && m_busyCursor)
        QApplication::restoreOverrideCursor();
    m_busyCursor = busy;
    m_newFileEnabled = true;
    if (!m_workflow)
        return;
    m_workflow->noteBusyChanged();
    showConnectionState();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_workflow->confirmExit()) {
        event->ignore();
        return;
    }
    // A running operation stops at its next packet; the window goes once it has unwound.
    m_session->requestAbort();
    event->accept();
}

void MainWindow::on_action_Bootloader_Mode_triggered()
{
    connectToMarker();
}

void MainWindow::on_actionWrite_Settings_to_Board_triggered()
{
    m_workflow->sync();
}

void MainWindow::on_actionDisconnect_triggered()
{
    m_workflow->disconnect();
}

void MainWindow::on_actionExit_triggered()
{
    if (!m_workflow->confirmExit())
        return;
    m_session->requestAbort();
    QCoreApplication::exit(0);
}

void MainWindow::on_action_Settings_triggered()
{
    Settings dialog(m_listPorts(), this);
    dialog.selectPort(m_session->link().port()->portName());
    dialog.selectApplicationBaudRate(m_workflow->options().applicationBaudRate);
    dialog.selectBootloadBaudRate(m_workflow->options().bootloadBaudRate);
    dialog.setWriteFlash(m_session->writeOptions().writeFlash);
    dialog.setWriteConfig(m_session->writeOptions().writeConfig);
    dialog.setWriteEeprom(m_session->writeOptions().writeEeprom);
    m_workflow->noteOptionsOpenedByUser();
    if (dialog.exec() == QDialog::Accepted)
        m_workflow->applyOptions(dialog.choice());
}

void MainWindow::on_actionHow_To_triggered()
{
    auto *help = new howto(this);
    if (m_lastHowto)
        help->move(m_lastHowto->pos() + HowtoOffset);
    help->show();
    m_lastHowto = help;
}

void MainWindow::on_action_About_triggered()
{
    QMessageBox::about(this, tr("About"), aboutText());
}

void MainWindow::on_actionSave_User_Settings_triggered()
{
    m_settingsFiles->save();
}

void MainWindow::on_actionLoad_User_Settings_triggered()
{
    m_settingsFiles->load();
}

void MainWindow::on_actionLoad_Custom_Boot_Screen_triggered()
{
    m_bootScreen->run();
}

void MainWindow::on_actionRead_Device_triggered()
{
    m_deviceActions->readDevice();
}

void MainWindow::on_actionErase_Device_triggered()
{
    m_deviceActions->eraseDevice();
}

void MainWindow::on_actionWrite_Device_triggered()
{
    m_firmwareUpdate->runAction();
}

// With Control held the verify reads all of program memory back instead of comparing CRCs.
void MainWindow::on_action_Verify_Device_triggered()
{
    const bool controlHeld = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    m_deviceActions->verifyDevice(true, controlHeld);
}

void MainWindow::on_actionAbort_Operation_triggered()
{
    m_session->requestAbort();
}

void MainWindow::on_actionClear_Memory_triggered()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_reload->forgetFile();
    QApplication::restoreOverrideCursor();
}
