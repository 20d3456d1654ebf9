/*
 * Defines the lcLink logging category, named tessary.link, that the link logs to.
 */
#include "linklog.h"

Q_LOGGING_CATEGORY(lcLink, "tessary.link")
