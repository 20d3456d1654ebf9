/*
 * Offers to switch on the marker's Custom Boot Screen setting after a download. The setting is
 * read from the session's copy of the marker EEPROM, not from the pages. Nothing is asked when the
 * tool is not connected, when that copy is too short to hold the entry, or when the setting is
 * already on. On Yes, the page value is set and the connection's sync decides the result.
 */
#include "bootscreenoffer.h"

#include "connectionworkflow.h"
#include "markercontroller.h"
#include "markersession.h"
#include "markersettingsmodel.h"
#include "personinterface.h"
#include "settingstable.h"

namespace {
// The setting's list items are "OFF" and "ON".
constexpr int On = 1;
} // namespace

bool offerToShowBootScreen(MarkerController &controller)
{
    using namespace MarkerSettingsTable;
    ConnectionWorkflow &connection = controller.connection();
    const QByteArray &marker = controller.session().markerEeprom();
    // An EEPROM copy that ends before the entry, such as an empty one, counts as nothing to offer.
    if (!connection.state().connected || marker.size() <= Entry::CustomBootScreen
        || quint8(marker.at(Entry::CustomBootScreen)) == On)
        return false;

    PersonInterface &person = controller.session().person();
    QString question = QStringLiteral("Turn \"Custom Boot Screen\" on and Sync the settings now?");
    // Sync writes the pages as they stand: edits not yet synced go with it.
    if (!connection.state().settingsSynced)
        question += QStringLiteral("\nYour other changes on the pages that are not synced yet "
                                   "are written too.");
    const PersonInterface::Button answer = person.ask(
        {PersonInterface::Icon::Question, QStringLiteral("Show the Boot Screen?"),
         QStringLiteral("The boot screen is on the marker, but \"Custom Boot Screen\" is off on "
                        "the System page, so the marker does not show it."),
         question, PersonInterface::Yes | PersonInterface::No, PersonInterface::Yes});
    if (answer != PersonInterface::Yes) {
        person.status(QStringLiteral("Boot screen loaded; to show it, turn \"Custom Boot "
                                     "Screen\" on (System page) and Sync"));
        return false;
    }
    // Setting the page alone does not reach the marker; the sync below writes it.
    controller.settings().setValue(indexOfEntry(Entry::CustomBootScreen), On);
    return connection.sync() == Result::Success;
}
