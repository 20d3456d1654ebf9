#pragma once

#include "portoptions.h"

#include <QDialog>

#include <memory>

namespace Ui {
class Settings;
}

// The Options dialog: the serial port, the line rates and the software-update write options.
// The controls show an OptionsSelection; OK (or the automatic selection) captures it into
// choice(). The port, the bootloader rate (Automatic or a fixed one) and the EEPROM option are
// the person's to change: the application rate and the other write options are shown as the
// window holds them.
class Settings : public QDialog
{
    Q_OBJECT

public:
    // The port list is fixed for the life of the dialog; the window passes systemPorts().
    explicit Settings(QList<PortEntry> ports, QWidget *parent = nullptr);
    ~Settings() override;

    // Selects the port; one the list does not hold is added to it first (shown and kept on OK).
    void selectPort(const QString &portName);
    void selectApplicationBaudRate(qint32 rate);
    // OptionsSelection::AutomaticBaud or a fixed rate.
    void selectBootloadBaudRate(qint32 rate);
    void setWriteFlash(bool on);
    void setWriteConfig(bool on);
    void setWriteEeprom(bool on);

    // Picks the marker's USB serial port among the first ten and captures, as OK would.
    void autoSelectPort();

    // The values captured by the last OK or automatic selection.
    const PortChoice &choice() const { return m_choice; }
    const OptionsSelection &selection() const { return m_selection; }

public slots:
    // OK: captures the values, then closes the dialog with accept().
    void on_buttonBox_accepted();

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitTexts();
    void fillLists();
    void bindControls();
    void showSelection();
    void showWriteOptions();

    std::unique_ptr<Ui::Settings> ui;
    OptionsSelection m_selection;
    PortChoice m_choice;
};
