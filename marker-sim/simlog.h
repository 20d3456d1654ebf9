#pragma once

#include <QLoggingCategory>

// Packet traces and oddities of the simulated marker: QT_LOGGING_RULES="tessary.sim=true".
Q_DECLARE_LOGGING_CATEGORY(lcSim)
