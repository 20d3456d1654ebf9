#pragma once

#include <QLoggingCategory>

// Plans, packet progress and timings of the memory operations; switch on with
// QT_LOGGING_RULES="tessary.ops.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcOps)
