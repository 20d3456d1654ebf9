/*
 * Implements the Options dialog over an OptionsSelection, which holds what is chosen while the
 * combo boxes and check boxes show it. The constructor fills the lists and shows the selection
 * before it binds the controls, so filling and showing write nothing back. After that, each public
 * setter changes the selection and then redisplays it, and a person's change flows back through
 * the bound slots. choice() changes only when OK or the automatic selection captures the
 * selection. The combo boxes' indices match the selection's lists, which selectPort keeps true
 * when it adds a port.
 */
#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include "dialogresources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include <algorithm>

// The form's widths suit a small dialog font. Where the system's font is wider, a label or check
// box grows to the right within its group rather than cutting its text off.
static void widenToFitText(QWidget *widget)
{
    // Room runs from the widget's left edge to the parent's right edge, less an 8-pixel margin: a
    // 300-wide group and an x of 120 give 172, so a label that hints 200 and is now 150 wide grows
    // to 172. A widget is never narrowed.
    const int room = widget->parentWidget()->width() - widget->x() - 8;
    const int needed = std::min(widget->sizeHint().width(), room);
    if (needed > widget->width())
        widget->resize(needed, widget->height());
}

Settings::Settings(QList<PortEntry> ports, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::Settings>())
    , m_selection(std::move(ports))
{
    loadDialogResources();
    ui->setupUi(this);
    // Runs after setupUi, since the widths and positions come from the form.
    fitTexts();
    fillLists();
    showSelection();
    // Until the window hands its values over, the write options are the form's.
    m_selection.setWriteOptions({ui->FlashProgramMemorycheckBox->isChecked(),
                                 ui->ConfigBitsCheckBox->isChecked(),
                                 ui->EepromCheckBox->isChecked()});
    // Bound last: adding the first item to an empty combo box makes it current and signals, and a
    // connection made earlier would write that index 0 over the selection.
    bindControls();
}

Settings::~Settings() = default;

void Settings::fitTexts()
{
    for (QWidget *group : {ui->CommunicationGroupBox, ui->WriteOptionsGroupBox}) {
        for (QLabel *label : group->findChildren<QLabel *>())
            widenToFitText(label);
        for (QCheckBox *check : group->findChildren<QCheckBox *>())
            widenToFitText(check);
    }
}

void Settings::fillLists()
{
    for (const PortEntry &port : m_selection.ports())
        ui->ComPortComboBox->addItem(port.description, port.portName);
    for (qint32 item : OptionsSelection::bootloadBaudItems())
        ui->BootloadBaudRateComboBox->addItem(OptionsSelection::bootloadItemText(item), item);
    for (qint32 rate : OptionsSelection::baudRates())
        ui->ApplicationBaudRateComboBox->addItem(OptionsSelection::baudRateText(rate), rate);
}

// The selection is the one record of what is chosen; the controls follow it, and what the
// person changes in them flows back into it.
void Settings::bindControls()
{
    connect(ui->ComPortComboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_selection.setPortIndex(index); });
    connect(ui->ApplicationBaudRateComboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_selection.setApplicationBaudIndex(index); });
    connect(ui->BootloadBaudRateComboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_selection.setBootloadBaudIndex(index); });
    connect(ui->FlashProgramMemorycheckBox, &QCheckBox::toggled, this, [this](bool on) {
        // Read, change one field, write back, so that the other write options keep their values.
        WriteOptions options = m_selection.writeOptions();
        options.writeFlash = on;
        m_selection.setWriteOptions(options);
    });
    connect(ui->ConfigBitsCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        WriteOptions options = m_selection.writeOptions();
        options.writeConfig = on;
        m_selection.setWriteOptions(options);
    });
    connect(ui->EepromCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { m_selection.setWriteEeprom(on); });
}

void Settings::showSelection()
{
    // An index that changes reaches the bound slot, which writes the same index back into the
    // selection.
    ui->ComPortComboBox->setCurrentIndex(m_selection.portIndex());
    ui->ApplicationBaudRateComboBox->setCurrentIndex(m_selection.applicationBaudIndex());
    ui->BootloadBaudRateComboBox->setCurrentIndex(m_selection.bootloadBaudIndex());
}

void Settings::showWriteOptions()
{
    const WriteOptions &options = m_selection.writeOptions();
    ui->FlashProgramMemorycheckBox->setChecked(options.writeFlash);
    ui->ConfigBitsCheckBox->setChecked(options.writeConfig);
    ui->EepromCheckBox->setChecked(options.writeEeprom);
}

void Settings::selectPort(const QString &portName)
{
    // Only a port the selection has just added is appended, and it is the selection's last entry,
    // so the combo box's items stay at the selection's indices.
    if (m_selection.addUnlistedPort(portName)) {
        const PortEntry &added = m_selection.ports().last();
        ui->ComPortComboBox->addItem(added.description, added.portName);
    }
    m_selection.selectPort(portName);
    showSelection();
}

void Settings::selectApplicationBaudRate(qint32 rate)
{
    m_selection.selectApplicationBaudRate(rate);
    showSelection();
}

void Settings::selectBootloadBaudRate(qint32 rate)
{
    m_selection.selectBootloadBaudRate(rate);
    showSelection();
}

void Settings::setWriteFlash(bool on)
{
    WriteOptions options = m_selection.writeOptions();
    options.writeFlash = on;
    m_selection.setWriteOptions(options);
    showWriteOptions();
}

void Settings::setWriteConfig(bool on)
{
    WriteOptions options = m_selection.writeOptions();
    options.writeConfig = on;
    m_selection.setWriteOptions(options);
    showWriteOptions();
}

void Settings::setWriteEeprom(bool on)
{
    m_selection.setWriteEeprom(on);
    showWriteOptions();
}

void Settings::autoSelectPort()
{
    m_selection.autoSelectPort();
    showSelection();
    // Captured as OK does, but the dialog stays open.
    m_choice = m_selection.capture();
}

// Captures before closing, so that whoever listens to accepted() or finished() reads the
// values of this OK and not those of the one before.
void Settings::on_buttonBox_accepted()
{
    m_choice = m_selection.capture();
    accept();
}

void Settings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // Retranslated texts may be longer; fitting again widens what needs it, though nothing
        // narrows back.
        fitTexts();
    }
    QDialog::changeEvent(event);
}
