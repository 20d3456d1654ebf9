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
    explicit UpdateRig(const QString &storePath);

    SimRig rig;
    QSettings store;
    MarkerSettingsModel &settings;
    ConnectionWorkflow &workflow;
    HexImportStep &import;
    FirmwareUpdate &update;
};
