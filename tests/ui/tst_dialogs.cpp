/*
 * Tests the Options dialog (Settings), its widget-free port and rate selection (OptionsSelection),
 * the help window (howto), and the About text with its build stamp, all under QtTest. Each `_data`
 * function feeds the test of the same name: QTest runs that test once per row added with newRow,
 * and QFETCH reads the row's columns by name and type. Most tests build a Settings over a port
 * list from portsFrom and drive it through its select and set methods or through simulated clicks.
 * They then read widgets found by object name with child, and the captured result through
 * choice().
 */
#include "abouttext.h"
#include "howto.h"
#include "portoptions.h"
#include "settingsdialog.h"
#include "supportsite.h"
#include "userguide.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

// The Options dialog over its port selection, the help window and the About text, offscreen.
class TestDialogs : public QObject
{
    Q_OBJECT

private:
    // Numbers the ports from one in list order, so description i gets the name "COM(i+1)". For
    // example {"A", "B"} gives COM1/A and COM2/B, which is why tests name the third description's
    // port COM3.
    static QList<PortEntry> portsFrom(const QStringList &descriptions)
    {
        QList<PortEntry> ports;
        for (int i = 0; i < descriptions.size(); ++i)
            ports.append({QStringLiteral("COM%1").arg(i + 1), descriptions[i]});
        return ports;
    }

    // Finds a descendant of type T by its exact object name. On a miss qFatal ends the whole run
    // instead of returning null, so every caller dereferences the result directly, and a renamed
    // form widget stops the tests at once.
    template <typename T>
    static T *child(QWidget &parent, const char *name)
    {
        auto *found = parent.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }

private slots:
    void autoSelectPort_data();
    void autoSelectPort();
    void autoSelectPortReplacesAnEarlierSelection();
    void selectPortTakesTheFirstMatch_data();
    void selectPortTakesTheFirstMatch();
    void unlistedPortIsShownAndKept_data();
    void unlistedPortIsShownAndKept();
    void baudRateLists();
    void baudRateSelection_data();
    void baudRateSelection();
    void okCapturesBeforeAcceptedIsSignalled();
    void cancelCapturesNothing();
    void optionsForm_data();
    void optionsForm();
    void languageChangeRetranslates();
    void iconResources_data();
    void iconResources();
    void helpWindowIsFixedReadOnlyAndNonModal();
    void helpDocumentSectionsInOrder();
    void buildStamp_data();
    void buildStamp();
    void aboutTextLines();
};

// Each row gives the port descriptions and the index the automatic choice must land on, with -1
// for none. The rows expect a case-insensitive match on "usb serial port", with the first USB port
// winning. Only the first ten ports are searched: with twelve ports and USB at index 10, or ten
// ports with no USB, the expected index is 9. With fewer than ten and no USB it is -1.
void TestDialogs::autoSelectPort_data()
{
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<int>("index");

    const QString builtIn = QStringLiteral("Communications Port");
    // Twelve built-in ports with only index 10 made USB, which lies past the searched ten;
    // tenthIsUsb puts the USB port at index 9 instead.
    QStringList twelve(12, builtIn);
    twelve[10] = QStringLiteral("USB Serial Port (COM11)");
    QStringList tenthIsUsb(12, builtIn);
    tenthIsUsb[9] = QStringLiteral("USB Serial Port (COM10)");

    QTest::newRow("built-in and a USB port in odd case")
        << QStringList{builtIn, QStringLiteral("usb SERIAL port (COM5)")} << 1;
    QTest::newRow("first of two USB ports") << QStringList{QStringLiteral("USB Serial Port"), builtIn,
                                                           QStringLiteral("USB Serial Port (COM3)")}
                                            << 0;
    QTest::newRow("USB port beyond the tenth: ends on the tenth") << twelve << 9;
    QTest::newRow("USB port is the tenth") << tenthIsUsb << 9;
    QTest::newRow("ten ports, none USB") << QStringList(10, builtIn) << 9;
    QTest::newRow("fewer than ten, none USB") << QStringList(9, builtIn) << -1;
    QTest::newRow("no ports") << QStringList{} << -1;
}

// The dialog runs the widget-free selection and shows and captures its result.
void TestDialogs::autoSelectPort()
{
    QFETCH(QStringList, descriptions);
    QFETCH(int, index);

    // The same list drives both the widget-free selection and the dialog, so the two must agree on
    // the index.
    const QList<PortEntry> ports = portsFrom(descriptions);
    OptionsSelection selection(ports);
    selection.autoSelectPort();
    QCOMPARE(selection.portIndex(), index);

    Settings dialog(ports);
    dialog.autoSelectPort();
    QCOMPARE(child<QComboBox>(dialog, "ComPortComboBox")->currentIndex(), index);
    // The dialog also captures the automatic result: choice() gives the chosen port's name, or an
    // empty name when the index is -1. The guard avoids indexing ports in that case.
    QCOMPARE(dialog.choice().portName, index < 0 ? QString() : ports[index].portName);
}

// Connect prepares the dialog with the link's port before it selects automatically; a
// prepared port that is not USB must not survive a search that finds nothing.
void TestDialogs::autoSelectPortReplacesAnEarlierSelection()
{
    // Two ports and neither is USB. selectPort first puts COM2 at index 1, then the automatic
    // search over fewer than ten ports finds nothing. The test expects both the list and the
    // captured name to be cleared, not left on COM2.
    Settings dialog(portsFrom({QStringLiteral("Communications Port"), QStringLiteral("Printer Port")}));
    dialog.selectPort(QStringLiteral("COM2"));
    dialog.autoSelectPort();
    QCOMPARE(dialog.choice().portName, QString());
    QCOMPARE(child<QComboBox>(dialog, "ComPortComboBox")->currentIndex(), -1);
}

void TestDialogs::selectPortTakesTheFirstMatch_data()
{
    QTest::addColumn<QList<PortEntry>>("ports");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");

    // Two entries share the name COM3, so a match must stop at the first, index 1, and never reach
    // the entry at index 2. The rows also expect a case-sensitive comparison: "com3" and an
    // unknown name both fall back to index 0, and an empty list gives -1.
    const QList<PortEntry> ports = {{QStringLiteral("COM1"), QStringLiteral("Communications Port")},
                                    {QStringLiteral("COM3"), QStringLiteral("USB Serial Port")},
                                    {QStringLiteral("COM3"), QStringLiteral("Bluetooth link")}};
    QTest::newRow("match") << ports << QStringLiteral("COM3") << 1;
    QTest::newRow("unknown name: first item") << ports << QStringLiteral("COM9") << 0;
    QTest::newRow("name differs in case: first item") << ports << QStringLiteral("com3") << 0;
    QTest::newRow("no ports") << QList<PortEntry>{} << QStringLiteral("COM1") << -1;
}

// The automatic selection's rule: the first item whose value matches, else the first item.
void TestDialogs::selectPortTakesTheFirstMatch()
{
    QFETCH(QList<PortEntry>, ports);
    QFETCH(QString, name);
    QFETCH(int, index);

    // Driven without any dialog; capture() hands back the selected port's name, empty when nothing
    // is selected.
    OptionsSelection selection(ports);
    selection.selectPort(name);
    QCOMPARE(selection.portIndex(), index);
    QCOMPARE(selection.capture().portName, index < 0 ? QString() : ports[index].portName);
}

void TestDialogs::unlistedPortIsShownAndKept_data()
{
    QTest::addColumn<QList<PortEntry>>("ports");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("kept");

    // In each row, "shown" is the list's text and "kept" is the name OK hands back. An unlisted
    // name gets an entry of its own with the suffix; an empty name falls back to the first listed
    // port, COM1.
    const QList<PortEntry> ports = {{QStringLiteral("COM1"), QStringLiteral("Communications Port")},
                                    {QStringLiteral("COM3"), QStringLiteral("USB Serial Port")}};
    QTest::newRow("listed") << ports << "COM3" << "USB Serial Port" << "COM3";
    QTest::newRow("named, not listed")
        << ports << "/dev/pts/7" << "/dev/pts/7 (not in the system's list)" << "/dev/pts/7";
    QTest::newRow("no ports listed")
        << QList<PortEntry>{} << "/dev/pts/7" << "/dev/pts/7 (not in the system's list)" << "/dev/pts/7";
    QTest::newRow("no port named") << ports << "" << "Communications Port" << "COM1";
}

// A port named with --port or chosen before that the system does not list (a pseudo-terminal)
// is shown as an entry of its own, and OK keeps it instead of taking another port.
void TestDialogs::unlistedPortIsShownAndKept()
{
    QFETCH(QList<PortEntry>, ports);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, kept);

    Settings dialog(ports);
    dialog.selectPort(name);
    auto *list = child<QComboBox>(dialog, "ComPortComboBox");
    QCOMPARE(list->currentText(), shown);
    // The suffix marks the rows where the dialog must have added an entry, so the expected count
    // is the list's size plus one: two ports plus "/dev/pts/7" gives three.
    const bool added = shown.endsWith(QStringLiteral("(not in the system's list)"));
    QCOMPARE(list->count(), int(ports.size()) + (added ? 1 : 0));
    // open() shows the dialog without blocking, so the simulated click reaches the OK button and
    // runs the accept path.
    dialog.open();
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QCOMPARE(dialog.choice().portName, kept);
    // Selecting it again adds nothing more.
    dialog.selectPort(name);
    QCOMPARE(list->count(), int(ports.size()) + (added ? 1 : 0));
}

void TestDialogs::baudRateLists()
{
    // The expected rates in list order; each item's text is "N bps" and its data is N.
    const QList<qint32> rates = {
        1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 250000,
        460800, 500000, 614400, 750000, 921600, 1000000, 1142857, 1200000, 1228800, 1263158,
        1333333, 1411765, 1500000, 1714285, 2000000, 2400000, 2457600, 3000000, 4000000, 6000000};
    Settings dialog({});
    // The bootloader's rate is the person's: Automatic first, then the same rates.
    auto *bootload = child<QComboBox>(dialog, "BootloadBaudRateComboBox");
    auto *application = child<QComboBox>(dialog, "ApplicationBaudRateComboBox");
    // Only the bootloader's rate is chosen by the person; the application list shows a rate but
    // stays disabled.
    QVERIFY(bootload->isEnabled());
    QVERIFY(!application->isEnabled());
    // The bootloader list has one extra item, Automatic, at index 0, so rate i sits at i+1 there
    // and at i in the application list.
    QCOMPARE(bootload->count(), rates.size() + 1);
    QCOMPARE(bootload->itemText(0), QStringLiteral("Automatic (fastest the line holds)"));
    QCOMPARE(application->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i) {
        // Pairing each list with its own index lets one loop check both lists despite the offset.
        for (const auto &[list, index] : {std::pair{bootload, i + 1}, std::pair{application, i}}) {
            QCOMPARE(list->itemText(index), QStringLiteral("%1 bps").arg(rates[i]));
            QCOMPARE(list->itemData(index).toInt(), rates[i]);
        }
    }
}

void TestDialogs::baudRateSelection_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("bootloadShown");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("bootloadRate");
    QTest::addColumn<int>("applicationShown");

    const QString automatic = QStringLiteral("Automatic (fastest the line holds)");
    // With AutomaticBaud the bootloader list shows Automatic, and the capture reports automatic
    // with a starting rate of 19200. The application list has no Automatic item, so the same value
    // falls back to its first item, 1200. An unknown rate such as 12345 behaves the same way in
    // both lists.
    QTest::newRow("Automatic") << int(OptionsSelection::AutomaticBaud) << automatic << true << 19200 << 1200;
    QTest::newRow("fixed 19200") << 19200 << QStringLiteral("19200 bps") << false << 19200 << 19200;
    QTest::newRow("last of the list") << 6000000 << QStringLiteral("6000000 bps") << false << 6000000 << 6000000;
    QTest::newRow("unknown rate shows the first item") << 12345 << automatic << true << 19200 << 1200;
}

// Each list follows its own setter, and OK hands back what the lists show: Automatic starts
// its connects at 19200.
void TestDialogs::baudRateSelection()
{
    QFETCH(int, rate);
    QFETCH(QString, bootloadShown);
    QFETCH(bool, automatic);
    QFETCH(int, bootloadRate);
    QFETCH(int, applicationShown);

    Settings dialog({});
    // The application list gets a fixed rate after the bootloader's, which checks that setting one
    // list leaves the other alone.
    dialog.selectBootloadBaudRate(rate);
    dialog.selectApplicationBaudRate(115200);
    auto *bootload = child<QComboBox>(dialog, "BootloadBaudRateComboBox");
    QCOMPARE(bootload->currentText(), bootloadShown);
    QCOMPARE(child<QComboBox>(dialog, "ApplicationBaudRateComboBox")->currentData().toInt(), 115200);
    // Calls the accept slot directly, so the values are captured without showing the dialog or
    // clicking.
    dialog.on_buttonBox_accepted();
    QCOMPARE(dialog.choice().automaticBootloadBaud, automatic);
    QCOMPARE(dialog.choice().bootloadBaudRate, bootloadRate);
    QCOMPARE(dialog.choice().applicationBaudRate, 115200);

    // Changing only the application rate and capturing again must leave the captured bootloader
    // rate as it was.
    dialog.selectApplicationBaudRate(rate);
    dialog.on_buttonBox_accepted();
    QCOMPARE(dialog.choice().applicationBaudRate, applicationShown);
    QCOMPARE(dialog.choice().bootloadBaudRate, bootloadRate);
}

// The person changes the port and the EEPROM option and presses OK: whoever listens to
// accepted() reads the new values.
void TestDialogs::okCapturesBeforeAcceptedIsSignalled()
{
    // The three descriptions become COM1 to COM3.
    Settings dialog(portsFrom({QStringLiteral("Communications Port"), QStringLiteral("USB Serial Port"),
                               QStringLiteral("Modem")}));
    dialog.selectPort(QStringLiteral("COM1"));
    dialog.selectApplicationBaudRate(57600);
    dialog.selectBootloadBaudRate(115200);
    // These setters set the check boxes even though flash and configuration are disabled on the
    // form, as optionsForm expects.
    dialog.setWriteFlash(false);
    dialog.setWriteConfig(true);
    dialog.setWriteEeprom(false);
    QVERIFY(!child<QCheckBox>(dialog, "FlashProgramMemorycheckBox")->isChecked());
    QVERIFY(child<QCheckBox>(dialog, "ConfigBitsCheckBox")->isChecked());

    PortChoice seen;
    // The lambda reads choice() at the moment accepted() is emitted. It sees the new port and
    // EEPROM value only if the dialog captures before it emits.
    connect(&dialog, &QDialog::accepted, this, [&] { seen = dialog.choice(); });
    dialog.open();
    // Index 2 is COM3, changed through the widget rather than a setter, so OK must read the list
    // itself.
    child<QComboBox>(dialog, "ComPortComboBox")->setCurrentIndex(2);
    // The click toggles the EEPROM box from unchecked to checked; it is the one enabled check box.
    QTest::mouseClick(child<QCheckBox>(dialog, "EepromCheckBox"), Qt::LeftButton);
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(seen.portName, QStringLiteral("COM3"));
    QCOMPARE(seen.applicationBaudRate, 57600);
    QCOMPARE(seen.bootloadBaudRate, 115200);
    QCOMPARE(seen.writeOptions.writeFlash, false);
    QCOMPARE(seen.writeOptions.writeConfig, true);
    QCOMPARE(seen.writeOptions.writeEeprom, true);
}

void TestDialogs::cancelCapturesNothing()
{
    // selectPort and the rate setter ran, but Cancel must leave choice() at its defaults, so those
    // calls do not capture on their own.
    Settings dialog(portsFrom({QStringLiteral("USB Serial Port")}));
    dialog.selectPort(QStringLiteral("COM1"));
    dialog.selectBootloadBaudRate(115200);
    dialog.open();
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.choice().portName, QString());
    QCOMPARE(dialog.choice().bootloadBaudRate, PortChoice().bootloadBaudRate);
}

// Geometry is the form's, in the parent's coordinates: the check boxes' positions are inside their
// group box, not the dialog.
void TestDialogs::optionsForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("communication group") << "CommunicationGroupBox" << "Communication"
                                         << QRect(20, 10, 361, 131) << true;
    QTest::newRow("port label") << "label" << "COM Port:" << QRect(10, 20, 341, 16) << true;
    QTest::newRow("port list") << "ComPortComboBox" << "" << QRect(10, 40, 341, 22) << true;
    QTest::newRow("rate label") << "label_2" << "Comm Baud Rate" << QRect(10, 70, 141, 16) << true;
    QTest::newRow("bootloader rate") << "BootloadBaudRateComboBox" << "" << QRect(10, 90, 161, 22) << true;
    QTest::newRow("application rate") << "ApplicationBaudRateComboBox" << "" << QRect(190, 90, 161, 22)
                                      << false;
    QTest::newRow("write options group") << "WriteOptionsGroupBox" << "Software Update Options"
                                         << QRect(20, 150, 361, 131) << true;
    QTest::newRow("flash") << "FlashProgramMemorycheckBox" << "Software" << QRect(17, 30, 201, 19) << false;
    QTest::newRow("configuration") << "ConfigBitsCheckBox" << "Board Configuration"
                                   << QRect(17, 60, 201, 19) << false;
    QTest::newRow("eeprom") << "EepromCheckBox" << "Load Default Settings When Updating Software"
                            << QRect(16, 90, 251, 19) << true;
    QTest::newRow("buttons") << "buttonBox" << "" << QRect(30, 300, 341, 32) << true;
}

// Only the port and the EEPROM option are the person's: everything else is shown, not chosen.
void TestDialogs::optionsForm()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);

    Settings dialog({});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog.size(), QSize(402, 346));
    QVERIFY(!dialog.windowIcon().isNull());

    // Positions as the form gives them; a text may widen its control but is never cut off.
    auto *widget = child<QWidget>(dialog, qPrintable(name));
    // Position and height must match the form exactly; only the width may grow.
    QCOMPARE(widget->pos(), geometry.topLeft());
    QCOMPARE(widget->height(), geometry.height());
    QVERIFY(widget->width() >= geometry.width());
    // Labels and check boxes may be wider than the form says, to fit their text's size hint, but
    // must still end inside their parent. Every other widget keeps the form's exact width.
    if (qobject_cast<QLabel *>(widget) || qobject_cast<QCheckBox *>(widget)) {
        QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(name));
        QVERIFY(widget->geometry().right() < widget->parentWidget()->width());
    } else {
        QCOMPARE(widget->width(), geometry.width());
    }
    QCOMPARE(widget->isEnabled(), enabled);
    // Only group boxes, labels and check boxes carry text; the rows for lists and the button box
    // have empty text, which is never compared.
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(box->title(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *check = qobject_cast<QCheckBox *>(widget))
        QCOMPARE(check->text(), text);

    // Initial states of the write options before the window hands its values over.
    QVERIFY(child<QCheckBox>(dialog, "FlashProgramMemorycheckBox")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, "EepromCheckBox")->isChecked());
    QCOMPARE(child<QCheckBox>(dialog, "EepromCheckBox")->toolTip(),
             QStringLiteral("Loads default settings with new firmware"));
    QVERIFY(!child<QComboBox>(dialog, "ApplicationBaudRateComboBox")->isEditable());
    auto *buttons = child<QDialogButtonBox>(dialog, "buttonBox");
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
}

// Sets a wrong title, then sends only a LanguageChange event, and expects the translated title to
// come back.
void TestDialogs::languageChangeRetranslates()
{
    Settings options({});
    options.setWindowTitle(QStringLiteral("stale"));
    // One event object serves both widgets; sendEvent delivers synchronously, so the title can be
    // checked right after.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&options, &change);
    QCOMPARE(options.windowTitle(), QStringLiteral("Options"));

    howto help;
    help.setWindowTitle(QStringLiteral("stale"));
    QApplication::sendEvent(&help, &change);
    QCOMPARE(help.windowTitle(), QStringLiteral("How To..."));
}

void TestDialogs::iconResources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");

    // Fifteen toolbar images at 52 pixels, and two others. Resource paths are case-sensitive, so
    // each name keeps its stored extension case.
    for (const char *name : {"clear.png", "saveIcon.PNG", "open.png", "syncSettings.PNG", "record.png",
                             "execute.png", "pause.png", "connect1.PNG", "disconnect1.PNG",
                             "readtqfp.png", "writetqfp.png", "erasetqfp.png", "custScreen.PNG",
                             "abort.png", "verify.png"})
        QTest::newRow(name) << name << 52;
    QTest::newRow("Hlogo.PNG") << "Hlogo.PNG" << 64;
    QTest::newRow("Tessary_T_16.PNG") << "Tessary_T_16.PNG" << 16;
}

// Every image the window and the dialogs name is compiled in, square, and not empty.
void TestDialogs::iconResources()
{
    QFETCH(QString, name);
    QFETCH(int, size);

    Settings loadsResources({});
    QImage image(QStringLiteral(":/MainWindow/img/") + name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.size(), QSize(size, size));
    // Counts pixels whose alpha is above 128 and requires more than an eighth of the image to be
    // opaque: 52*52/8 is 338 pixels, and 16*16/8 is 32.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    QVERIFY2(opaque > size * size / 8, qPrintable(name));
}

void TestDialogs::helpWindowIsFixedReadOnlyAndNonModal()
{
    // The parent owns both help windows and deletes them when the test ends.
    QWidget window;
    auto *first = new howto(&window);
    auto *second = new howto(&window);
    first->show();
    second->show();
    // Waiting until the second window is exposed means both have been shown before anything is
    // checked.
    QVERIFY(QTest::qWaitForWindowExposed(second));

    QCOMPARE(first->windowTitle(), QStringLiteral("How To..."));
    QVERIFY(!first->windowIcon().isNull());
    QVERIFY(!first->isModal());
    // No modal widget is active, so an open help window does not block the rest of the program.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(first->minimumSize(), QSize(664, 512));
    QCOMPARE(first->maximumSize(), QSize(664, 512));
    QCOMPARE(first->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(first->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Minimum and maximum are equal, so the resize is clamped back to 664x512.
    first->resize(800, 600);
    QCOMPARE(first->size(), QSize(664, 512));

    auto *text = child<QTextEdit>(*first, "howToTextBox");
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(text->frameShadow(), QFrame::Sunken);
    QVERIFY(child<QGridLayout>(*first, "gridLayout")->itemAtPosition(0, 0)->widget() == text);
    // Long enough to scroll in the fixed window.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);

    // Two independent windows: closing one leaves the other.
    first->close();
    QVERIFY(second->isVisible());
}

void TestDialogs::helpDocumentSectionsInOrder()
{
    howto help;
    const QString text = child<QTextEdit>(help, "howToTextBox")->toPlainText();
    const QStringList headings = {
        QStringLiteral("Using the Tessary USB Tool"),
        QStringLiteral("Connecting the Tessary to the PC"),
        QStringLiteral("Sync Settings with Tessary"),
        QStringLiteral("Save Settings onto PC"),
        QStringLiteral("Load Settings from PC"),
        QStringLiteral("Download Custom Boot Screens to Tessary"),
        QStringLiteral("Update Tessary Software"),
        QStringLiteral("user guide"),
    };
    // Starting at -1 makes the first search begin at 0. Each later search begins just past the
    // previous match, so a heading found only before its predecessor fails. Not found (-1) also
    // fails, because it never exceeds at.
    qsizetype at = -1;
    for (const QString &heading : headings) {
        const qsizetype next = text.indexOf(heading, at + 1);
        QVERIFY2(next > at, qPrintable(heading));
        at = next;
    }
    QVERIFY(text.contains(QStringLiteral("Program > USB Tool Options")));
    // The closing pointer names the guide where it is installed.
    const QString guide = UserGuide::path();
    QVERIFY(!guide.isEmpty());
    // The guide's path is expected with the platform's own separators. On failure the message
    // shows the text's last 300 characters, where the pointer sits.
    QVERIFY2(text.contains(QDir::toNativeSeparators(guide)), qPrintable(text.right(300)));
    QVERIFY(text.contains(QStringLiteral("Help > User Guide")));
}

void TestDialogs::buildStamp_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("stamp");

    // The first row's day has two digits. In the second, the date pads its one-digit day with an
    // extra space, and the stamp must collapse it to a single space.
    QTest::newRow("two-digit day") << QByteArray("Oct 28 2013") << QByteArray("14:03:27")
                                   << QStringLiteral("Oct 28 2013 14:03:27");
    QTest::newRow("padded one-digit day") << QByteArray("Oct  8 2013") << QByteArray("09:05:01")
                                          << QStringLiteral("Oct 8 2013 09:05:01");
}

void TestDialogs::buildStamp()
{
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    QFETCH(QString, stamp);
    // The global qualifier reaches the free function, which this slot of the same name would
    // otherwise hide.
    QCOMPARE(::buildStamp(date.constData(), time.constData()), stamp);
}

void TestDialogs::aboutTextLines()
{
    const QString text = aboutText();
    const QString firstLine = text.section(u'\n', 0, 0);
    // The first line must be the fixed title and a stamp: a capitalised three-letter month, a day
    // with no leading zero, a four-digit year and a two-digit time. The expression is static, so
    // it is compiled once.
    static const QRegularExpression stamp(
        QStringLiteral("^Tessary USB Tool: [A-Z][a-z]{2} [1-9]\\d? \\d{4} \\d{2}:\\d{2}:\\d{2}$"));
    QVERIFY2(stamp.match(firstLine).hasMatch(), qPrintable(firstLine));
    QVERIFY(text.contains(QStringLiteral("Qt")));
    QVERIFY(text.contains(QStringLiteral("WARRANTY")));
    // The text must end with the support line, the SupportSite text and exactly two newlines.
    QVERIFY(text.endsWith(QStringLiteral("Having Trouble? Contact Harrow customer service @ ")
                          + QLatin1String(SupportSite) + QStringLiteral("\n\n")));
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
