/*
 * Defines the lcDevice logging category, named tessary.device, for the device model.
 */
#include "devicelog.h"

Q_LOGGING_CATEGORY(lcDevice, "tessary.device")
