#pragma once

#include "commandresult.h"
#include "portoptions.h"

#include <QList>
#include <QStringList>

// The ports command, and the ports --all runs on, by the automatic selection's own rule.
namespace PortListing {

// Index in ports of the port the automatic selection picks; -1 for none.
int automaticChoice(const QList<PortEntry> &ports);
// Every port the automatic selection would accept, in the system's order.
QStringList acceptedPorts(const QList<PortEntry> &ports);
CommandResult list(const QList<PortEntry> &ports);

} // namespace PortListing
