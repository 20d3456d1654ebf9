/*
 * Reports serial ports by the same selection rule the connection uses. automaticChoice runs an
 * OptionsSelection over the list and reads its index back. acceptedPorts asks that rule of each
 * port alone. list combines both into report lines and a JSON "ports" array.
 */
#include "portlisting.h"

#include <QJsonArray>

int PortListing::automaticChoice(const QList<PortEntry> &ports)
{
    OptionsSelection selection(ports);
    selection.selectPort(QString());
    selection.autoSelectPort();
    const int index = selection.portIndex();
    // An index outside the list is reported as -1, like no choice at all.
    return index >= 0 && index < ports.size() ? index : -1;
}

QStringList PortListing::acceptedPorts(const QList<PortEntry> &ports)
{
    // The selection looks at the first ten ports only; each alone tells whether it would do.
    constexpr int LooksAt = 10;
    QStringList accepted;
    // Each port is tried as a one-element list, so index 0 means accepted. A port past the tenth
    // is never accepted.
    for (int i = 0; i < ports.size() && i < LooksAt; ++i) {
        if (automaticChoice({ports.at(i)}) == 0)
            accepted << ports.at(i).portName;
    }
    return accepted;
}

CommandResult PortListing::list(const QList<PortEntry> &ports)
{
    CommandResult result;
    const int chosen = automaticChoice(ports);
    const QStringList accepted = acceptedPorts(ports);
    QJsonArray entries;
    for (int i = 0; i < ports.size(); ++i) {
        const PortEntry &port = ports.at(i);
        // The selected port is marked with '*', and the name is padded to 16 characters so
        // descriptions line up.
        result.report << QStringLiteral("%1 %2  %3")
                             .arg(QChar(i == chosen ? u'*' : u' '))
                             .arg(port.portName.leftJustified(16), port.description);
        entries.append(QJsonObject{{QStringLiteral("name"), port.portName},
                                   {QStringLiteral("description"), port.description},
                                   {QStringLiteral("selected"), i == chosen},
                                   {QStringLiteral("accepted"), accepted.contains(port.portName)}});
    }
    // An empty list still gives an empty "ports" array, plus this line.
    if (ports.isEmpty())
        result.report << QStringLiteral("No serial ports.");
    result.details.insert(QStringLiteral("ports"), entries);
    result.message = chosen >= 0 ? QStringLiteral("the automatic selection picks ") + ports.at(chosen).portName
                                 : QStringLiteral("the automatic selection finds no marker port");
    return result;
}
