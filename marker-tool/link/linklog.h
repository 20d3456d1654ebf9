#pragma once

#include <QLoggingCategory>

// Packet traces, timings and warnings of the link; switch them with QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
