/*
 * Gives an update rig the simulated board: the catalog is searched in the build's bin folder, the
 * port list holds only the simulated port, and HEX import keeps its recent files in store.
 */
#include "updaterig.h"

#include "portentry.h"

// rig is declared first in UpdateRig, so it is built before the references taken from its
// controller.
UpdateRig::UpdateRig(const QString &storePath)
    : store(storePath, QSettings::IniFormat)
    , settings(rig.controller.settings())
    , workflow(rig.controller.connection())
    , import(rig.controller.hexImport())
    , update(rig.controller.firmwareUpdate())
{
    rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
    workflow.setPortLister([] {
        return QList<PortEntry>{{QStringLiteral("sim0"), QStringLiteral("USB Serial Port (sim0)")}};
    });
    import.setRecentFileStore(&store);
}
