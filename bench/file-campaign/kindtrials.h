#pragma once

#include "filetrial.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <functional>

namespace FileCampaign {

class TrialRig;

// Writes the trial's file where the workflow takes it from (and keeps a copy when asked);
// gives its path.
using PlaceFile = std::function<QString(const QByteArray &content)>;

// The kinds of trial, on a rig whose marker is prepared and connected by the caller.
Outcome firmwareTrial(TrialRig &rig, bool tff, QRandomGenerator &random, const PlaceFile &place);
Outcome settingsTrial(TrialRig &rig, QRandomGenerator &random, const PlaceFile &place);
Outcome bootScreenTrial(TrialRig &rig, QRandomGenerator &random, const PlaceFile &place);

} // namespace FileCampaign
