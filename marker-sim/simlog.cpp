/*
 * Messages below warning level stay off unless logging rules enable them.
 */
#include "simlog.h"

Q_LOGGING_CATEGORY(lcSim, "tessary.sim", QtWarningMsg)
