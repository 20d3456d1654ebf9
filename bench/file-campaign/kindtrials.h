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

// The kinds of trial. Each fills the rig's marker with what the trial needs, connects, makes
// its file from the random sequence and judges what the workflow did with it.
Outcome firmwareTrial(TrialRig &rig, bool tff, QRandomGenerator &random, const PlaceFile &place);
Outcome settingsTrial(TrialRig &rig, QRandomGenerator &random, const PlaceFile &place);
Outcome bootScreenTrial(TrialRig &rig, QRandomGenerator &random, const PlaceFile &place);

} // namespace FileCampaign
