/*
 * Defines the operations' log category; info messages and above show by default.
 */
#include "opslog.h"

Q_LOGGING_CATEGORY(lcOps, "tessary.ops", QtInfoMsg)
