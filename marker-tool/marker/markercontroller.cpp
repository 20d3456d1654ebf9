/*
 * Builds the marker session and every workflow on it once, then wires the few callbacks between
 * them. Each workflow gets references to members built before it. The boot screen download sends
 * the connection to its disconnected state through a callback, a HEX import hands its file to the
 * reload, and settings edits mark the connection.
 */
#include "markercontroller.h"

#include "bootscreendownload.h"
#include "connectionworkflow.h"
#include "deviceactions.h"
#include "eepromrestore.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "incrementalreload.h"
#include "markersession.h"
#include "markersettingsmodel.h"
#include "serialline.h"
#include "settingsfileworkflow.h"

// Members are initialized in declaration order. Each workflow takes references to members above
// it, so declaring one earlier would hand it an object not yet built.
MarkerController::MarkerController(PersonInterface &person, std::unique_ptr<SerialLine> line)
    : m_session(std::make_unique<MarkerSession>(std::move(line), person))
    , m_settings(std::make_unique<MarkerSettingsModel>())
    , m_connection(std::make_unique<ConnectionWorkflow>(*m_session, *m_settings))
    , m_deviceActions(std::make_unique<DeviceActions>(*m_session))
    , m_settingsFiles(std::make_unique<SettingsFileWorkflow>(person, *m_settings))
    , m_bootScreen(std::make_unique<BootScreenDownload>(
          *m_session, [this] { m_connection->enterDisconnectedState(); }))
    , m_hexImport(std::make_unique<HexImportStep>(*m_session))
    , m_firmwareUpdate(std::make_unique<FirmwareUpdate>(*m_session, *m_connection, *m_hexImport))
    , m_reload(std::make_unique<IncrementalReload>(*m_session, *m_connection, *m_firmwareUpdate,
                                                   *m_deviceActions))
    , m_restore(std::make_unique<EepromRestore>(*m_session, *m_connection))
{
    // Each HEX file the import step reports becomes the file the incremental reload watches.
    m_hexImport->setImportedHandler([this](const QString &fileName) { m_reload->watchFile(fileName); });
    // The settings model is both sender and context, so this connection ends when the model is
    // destroyed.
    QObject::connect(m_settings.get(), &MarkerSettingsModel::edited, m_settings.get(),
                     [this] { m_connection->markEdited(); });
}

// The members go in the reverse order of their construction: each workflow before what it
// holds references into, the session last.
MarkerController::~MarkerController() = default;
