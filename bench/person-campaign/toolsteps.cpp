// The steps around the marker: the Options dialog, closing the window, the cable.
#include "personrunner.h"

#include "cableline.h"
#include "connectionworkflow.h"
#include "mainwindow.h"
#include "markercontroller.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

namespace PersonCampaign {

// Opens the Options dialog through its menu action and acts in it as a person would. It then
// checks that the dialog showed the EEPROM choice and port in force, and that the cable's port
// afterwards is the one that OK or Cancel left.
void PersonRun::optionsStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    const bool toggleEeprom = m_random.bounded(10) < 3;
    // Now and then the person picks a port, mostly the marker's.
    QString port;
    // Two steps in 10 pick a port; bounded(3) is nonzero for 1 and 2, so two picks in three are
    // the marker's port.
    if (m_random.bounded(10) < 2)
        port = m_random.bounded(3) ? QLatin1String(CableLine::SimPortName) : QStringLiteral("ttyS0");
    const bool ok = m_random.bounded(10) < 7;
    const QString portBefore = m_rig.cable().portName();

    bool opened = false;
    bool shownEeprom = false;
    bool chosenEeprom = false;
    QString shownPort = portBefore;
    QString chosenPort = portBefore;
    // The zero-delay timer runs at the next pass of an event loop after trigger() below, meant to
    // be the one the dialog runs. If no modal dialog is up by then, it returns and opened stays
    // false.
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        auto *eeprom = dialog->findChild<QCheckBox *>(QStringLiteral("EepromCheckBox"));
        auto *ports = dialog->findChild<QComboBox *>(QStringLiteral("ComPortComboBox"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (eeprom) {
            // The box's state is read before the click, so shownEeprom is what the dialog opened
            // with; a disabled box is never clicked.
            shownEeprom = eeprom->isChecked();
            if (toggleEeprom && eeprom->isEnabled())
                eeprom->click();
            chosenEeprom = eeprom->isChecked();
        }
        if (ports)
            shownPort = ports->currentData().toString();
        if (ports && !port.isEmpty()) {
            // A picked port that the list lacks gives -1 and leaves the current entry, so
            // chosenPort then equals shownPort.
            const int index = ports->findData(port);
            if (index >= 0)
                ports->setCurrentIndex(index);
        }
        if (ports)
            chosenPort = ports->currentData().toString();
        // The dialog is also rejected when no button box is found, so OK is reported only if OK
        // was really clicked.
        if (ok && buttons)
            buttons->button(QDialogButtonBox::Ok)->click();
        else
            dialog->reject();
    });
    QAction *options = window.findChild<QAction *>(QStringLiteral("action_Settings"));
    options->trigger();

    QString what = QStringLiteral("USB Tool Options");
    if (!opened) {
        what += QStringLiteral(" (did not open)");
    } else {
        if (toggleEeprom)
            what += chosenEeprom ? QStringLiteral(", ticks Load Default Settings")
                                 : QStringLiteral(", clears Load Default Settings");
        if (!port.isEmpty())
            what += QStringLiteral(", picks port ") + chosenPort;
        what += ok ? QStringLiteral(", OK") : QStringLiteral(", Cancel");
        // m_writeEeprom is the choice the run tracks as in force, and it changes only on OK below.
        if (shownEeprom != m_writeEeprom)
            diverge(QStringLiteral("the Options dialog shows another EEPROM choice than the one in force"),
                    QStringLiteral("Load Default Settings shows %1").arg(shownEeprom));
        // The port in force is shown even when the system does not list it, and kept on OK.
        if (!m_rig.markerPortListed() && portBefore == QLatin1String(CableLine::SimPortName))
            count(QStringLiteral("Options opened over a port the system does not list"));
        if (shownPort != portBefore)
            diverge(QStringLiteral("the Options dialog shows another port than the one in force"),
                    QStringLiteral("it shows \"%1\" over \"%2\"%3")
                        .arg(shownPort, portBefore,
                             m_rig.markerPortListed() ? QString() : QStringLiteral(" (a port the system does not list)")));
        const QString portAfter = m_rig.cable().portName();
        // After OK the cable must carry the port the combo ended on; after Cancel, the port it had
        // before.
        if (portAfter != (ok ? chosenPort : portBefore))
            diverge(QStringLiteral("the port in force is not the one the Options dialog left"),
                    QStringLiteral("%1 after %2").arg(portAfter, what));
        // A port change is held against the window only if it was connected when the step began
        // and is still connected.
        if (ok) {
            m_writeEeprom = chosenEeprom;
            // A port changed while connected renews the connection: the window lets go.
            if (chosenPort != portBefore && m_connectedAtStart && connected())
                diverge(QStringLiteral("another port chosen in Options left the window connected"), what);
        }
    }
    // These checks run even when the dialog never opened.
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

void PersonRun::closeStep()
{
    startStep();
    MainWindow &window = m_rig.window();
    // bounded(4) is 0 one time in four, so the person answers Close three times in four and Cancel
    // otherwise; the answer is set before close() so the box finds it.
    const bool close = m_random.bounded(4) != 0;
    m_rig.person.answers.insert(QStringLiteral("Exit without sync?"),
                                close ? PersonInterface::Close : PersonInterface::Cancel);
    window.close();
    // The answer is named in the step only when the box actually appeared.
    const bool asked = m_rig.person.sawBox(QStringLiteral("Exit without sync?"));
    QString what = QStringLiteral("closes the window");
    if (asked)
        what += close ? QStringLiteral(", Close without sync") : QStringLiteral(", Cancel");
    // Closing without the box counts as a divergence only when edits must be synced and the window
    // was connected at the step's start.
    if (m_unsynced == Unsynced::Must && m_connectedAtStart && !asked)
        diverge(QStringLiteral("closing asked nothing over unsynced edits"), what);
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

void PersonRun::cableStep()
{
    startStep();
    QString what;
    // The step toggles the cable. ToolRig keeps the pulled state, so a window built by a later
    // restart starts on a pulled cable too.
    if (m_rig.cablePulled()) {
        m_rig.plugInCable();
        what = QStringLiteral("plugs the cable in");
    } else {
        m_rig.pullCable();
        what = QStringLiteral("pulls the cable");
    }
    checkEepromUnchanged(what);
    checkProgram(false);
    endStep(what);
}

} // namespace PersonCampaign
