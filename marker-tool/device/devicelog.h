#pragma once

#include <QLoggingCategory>

// Diagnostics of the device model (database lookup, HEX import listing); switch on with
// QT_LOGGING_RULES="tessary.device.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
