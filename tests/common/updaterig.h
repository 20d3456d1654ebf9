#pragma once

#include "connectionworkflow.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "markersettingsmodel.h"
#include "simrig.h"

#include <QSettings>

// The marker's board with the controller's connection workflow, HEX import and firmware
// update at hand; the recent-file list goes to storePath.
struct UpdateRig
{
    explicit UpdateRig(const QString &storePath)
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

    SimRig rig;
    QSettings store;
    MarkerSettingsModel &settings;
    ConnectionWorkflow &workflow;
    HexImportStep &import;
    FirmwareUpdate &update;
};
