#pragma once

#include "simdevice.h"
#include "trial.h"

#include <QRandomGenerator>

#include <functional>

class MarkerController;
class SimMarker;
class WatchingPerson;

// The firmware update kind of the campaign: what it runs on and one trial of it.
namespace Campaign {

enum class UpdateTarget {
    Board,
    Family24,
    Family32
};
// The three targets in turn, by seed.
UpdateTarget updateTarget(quint32 seed);
QString updateTargetName(UpdateTarget target);
// The simulated device as the simulator program makes it of its devices.db row; the board's
// own when the row cannot be had (*problem says why).
SimDevice updateTargetDevice(UpdateTarget target, QString *problem);

// One update on the session's marker at the given rate: a clean connect through the
// connection workflow, program memory below the bootloader filled with junk, then, with the
// faults that injectFaults() switches on, the update of the sample firmware (the board) or of
// a random firmware filling program memory below the bootloader (the rows). Loud when the
// update says it failed; silent when it says it succeeded and the marker's program memory
// outside the bootloader's blocks, EEPROM or configuration is not what was to be written.
Outcome runUpdate(MarkerController &controller, SimMarker &marker, WatchingPerson &person,
                  QRandomGenerator &random, UpdateTarget target, qint32 baud,
                  const std::function<void()> &injectFaults);

} // namespace Campaign
