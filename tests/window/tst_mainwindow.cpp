/*
 * Drives the main window through a WindowRig, which connects it to a simulated marker and answers
 * its dialogs through a scripted person, and checks what a person would see and what reaches the
 * marker. The tests cover which actions are enabled while connected, disconnected and busy, and
 * that every row of the settings table has a control with its label, tooltip, range and accessible
 * name. They also cover tab order, page size, the sync, backup and restore path, settings files,
 * file dialogs, help windows, the Options dialog and the QSettings round trip. Answers the person
 * must give (file names, Yes, Cancel) are queued before the action is triggered, because the
 * window asks during the action. Modal dialogs and busy states are caught with
 * QTimer::singleShot(0), which fires inside the event loop that the triggered action runs.
 */
#include "markercontroller.h"
#include "windowrig.h"

#include "connectionworkflow.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "markersession.h"
#include "markersettingsmodel.h"
#include "settingstable.h"
#include "userguide.h"
#include "windowgeometry.h"
#include "windowperson.h"
#include "windowsettingsstore.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>

using MarkerSettingsTable::Row;

namespace {

// Names of the enabled actions, sorted: one list says the whole enable state of the window.
// Hidden actions count as disabled (a person cannot reach them), so they are left out.
QStringList enabledActions(const MainWindow &window)
{
    // Walks every QAction below the window, menus included; the result is only as ordered as
    // findChildren returns it, so it is sorted before it is returned.
    QStringList names;
    for (const QAction *action : window.findChildren<QAction *>()) {
        // Actions whose object name lacks the "action" prefix are skipped, so only the window's
        // named actions enter the list that the data rows spell out.
        if (action->isVisible() && action->isEnabled()
            && action->objectName().startsWith(QLatin1String("action")))
            names.append(action->objectName());
    }
    // Sorting makes the comparison independent of creation order: two windows that enable the same
    // actions give the same list.
    names.sort();
    return names;
}

// Takes its argument by value, so the shared lists such as alwaysEnabled are never reordered in
// place by a caller.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// findChild searches recursively by object name and returns null when no action has that name.
QAction *action(const MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// Enabled in every situation of the data table except during a read, where the reading row leaves
// out Load User Settings because the pages take no edits then.
const QStringList alwaysEnabled = {"actionSave_User_Settings", "actionLoad_User_Settings", "actionExit",
                                   "actionHow_To", "actionUser_Guide", "action_About"};
// Enabled only while a marker is connected and idle: the connected and after-a-read rows list
// them, while the silent and disconnected rows do not.
const QStringList memoryActions = {"actionWrite_Device", "action_Verify_Device", "actionLoad_Custom_Boot_Screen",
                                   "actionRestore_Marker_Backup"};

} // namespace

// Each test builds its own WindowRig, so no window, marker or queued answer carries from one test
// into the next; the application identity set in initTestCase decides which store QSettings()
// opens, in the window and in the tests that read it back.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test, so the window and the tests that read QSettings() later
    // share one store.
    void initTestCase();
    // Runs before every test and every data row.
    void init();

    void actionsFollowConnectionAndBusy_data();
    void actionsFollowConnectionAndBusy();
    void connectShowsTheMarkersSettings();
    void everySettingHasItsControl();
    void everyControlIsNamedByItsLabel();
    void tabReachesTheControlsInPageOrder();
    void defaultSizeShowsAWholePage();
    void editEnablesSyncAndSyncWritesTheMarker();
    void editWhileDisconnectedLeavesSyncOff();
    void syncKeepsABackupThatRestoreWritesBack();
    void settingsFileRoundTripThroughTheActions();
    void fileDialogsStartInAFolderThatExists_data();
    void fileDialogsStartInAFolderThatExists();
    void bootScreenDownloadsThroughItsAction();
    void rulesReachTheControls();
    void cancelStopsARunningRead();
    void updateSoftwareKeepsTheConnectionAfterARefusedFile();
    void closeAsksWhileEditsAreUnsynced();
    void pagesTakeNoEditsWhileBusy();
    void editArrivingDuringSyncKeepsSyncEnabled();
    void wheelChangesOnlyAFocusedControl_data();
    void wheelChangesOnlyAFocusedControl();
    void howToOpensAnotherWindowEachTime();
    void userGuideOpensWithItsPictures();
    void cancelledOptionsEndAutomaticSelection();
    void optionsKeepAPortTheSystemDoesNotList();
    void persistentSettingsRoundTrip_data();
    void persistentSettingsRoundTrip();
    void bootloaderRateSettings_data();
    void bootloaderRateSettings();
    void automaticRateIsShownAndKeptByOptions();
};

void TestMainWindow::initTestCase()
{
    // The organization and application names pick the store a default-constructed QSettings uses;
    // the window's saves and the test's reads rely on them being set before any window exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessary.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater"));
}

void TestMainWindow::init()
{
    // A busy cursor that a test left pushed would make every later test fail here, which points at
    // the test that leaked it rather than at an unrelated comparison.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestMainWindow::actionsFollowConnectionAndBusy_data()
{
    // situation picks what happens after start; enabled is the sorted list enabledActions must
    // return at the moment the test looks.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("enabled");

    // Bootloader Mode is missing from the list while connected; the test checks separately that it
    // is checked when connected.
    QTest::newRow("connected") << "connected"
                               << alwaysEnabled + memoryActions
            + QStringList{"action_Settings", "actionDisconnect"};
    // A marker that never answers leaves the window unconnected after start: only Options and
    // Bootloader Mode are added, so the person can change the port or try again.
    QTest::newRow("silent marker") << "silent" << alwaysEnabled + QStringList{"action_Settings", "action_Bootloader_Mode"};
    // Load Settings would edit the pages, which take no edits while the marker is busy.
    QTest::newRow("during a read") << "reading"
                                   << QStringList{"actionSave_User_Settings", "actionExit", "actionHow_To",
                                                  "actionUser_Guide", "action_About", "actionAbort_Operation"};
    // Once the read returns, the window is back to exactly the connected set: nothing the busy
    // state turned off stays off.
    QTest::newRow("after a read") << "read" << alwaysEnabled + memoryActions
            + QStringList{"action_Settings", "actionDisconnect"};
    // Disconnecting gives the same set as a connect that never succeeded.
    QTest::newRow("disconnected after a connect")
        << "disconnected" << alwaysEnabled + QStringList{"action_Settings", "action_Bootloader_Mode"};
}

void TestMainWindow::actionsFollowConnectionAndBusy()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, enabled);

    WindowRig rig;
    // The faults are set before start, so the connect that start performs already meets the silent
    // marker.
    if (situation == "silent") {
        SimFaults silent;
        silent.silentStx = 1000000;
        rig.marker.setFaults(silent);
    }
    MainWindow &window = rig.start();
    // For the connected and silent rows this first look is the one compared; the other rows
    // overwrite it below.
    QStringList seen = enabledActions(window);

    if (situation == "reading" || situation == "read") {
        // The zero-delay timer fires inside the event processing of the running read, so it
        // records the actions while the marker is busy; for the reading row nothing overwrites
        // that look afterwards.
        QTimer::singleShot(0, &window, [&] { seen = enabledActions(window); });
        action(window, "actionRead_Device")->trigger();
        // The after-a-read row looks again once trigger has returned and the read has ended.
        if (situation == "read")
            seen = enabledActions(window);
    } else if (situation == "disconnected") {
        // The disconnect runs synchronously within trigger, so the next look already sees its
        // result.
        action(window, "actionDisconnect")->trigger();
        seen = enabledActions(window);
    }
    // Both sides are joined into one string so a failure prints the whole enabled list against the
    // expected one.
    QCOMPARE(seen.join(", "), sorted(enabled).join(", "));

    // The reading and read rows stay connected throughout; only silent and disconnected end
    // without a connection, and Bootloader Mode's checked state must follow that.
    const bool connected = situation == "connected" || situation == "reading" || situation == "read";
    QCOMPARE(window.controller().connection().state().connected, connected);
    QCOMPARE(action(window, "action_Bootloader_Mode")->isChecked(), connected);
    // A connect that fails tells the person through a message box, which the scripted person
    // records.
    if (situation == "silent") {
        QVERIFY(!rig.person.boxes.isEmpty());
        QCOMPARE(rig.person.boxes.last().title, QStringLiteral("Tessary could not Connect"));
    }
}

void TestMainWindow::connectShowsTheMarkersSettings()
{
    WindowRig rig;
    // The EEPROM is filled before start because start connects and reads the marker's record at
    // once; tenths encoding makes 123 read as 12.3 ms.
    rig.setEeprom(6, 123);  // dwell 12.3 ms in Config 1 ...
    rig.setEeprom(38, 171); // ... and 17.1 in Config 3, which the dwell lock hands to all three
    rig.setEeprom(53, 70);  // brightness 70 %
    rig.setEeprom(51, 0xFF); // an erased list byte: no selection
    MainWindow &window = rig.start();

    // The title gains the version text only after a successful connect.
    QCOMPARE(window.windowTitle(), QStringLiteral("Tessary USB Tool v0.3"));
    QVERIFY(window.controller().connection().state().connected);
    // All three dwell boxes show 17.1 from the stored 171, Config 3's value, not Config 1's 12.3.
    for (const char *dwell : {"dwellSpinBox", "dwellSpinBox_2", "dwellSpinBox_3"})
        QCOMPARE(rig.control<QDoubleSpinBox>(dwell)->value(), 17.1);
    QCOMPARE(rig.control<QSpinBox>("brightnessSpinBox")->value(), 70);
    // An erased list byte of 0xFF matches no item, so the list shows no selection, which QComboBox
    // reports as index -1.
    QCOMPARE(rig.control<QComboBox>("forceShotComboBox")->currentIndex(), -1);
    QVERIFY(rig.person.lastStatus().startsWith("Tessary has sucessfully connected, Version"));
    // Applying the marker's record is no edit of the person's.
    QVERIFY(window.controller().connection().state().settingsSynced);
    // With the settings synced, Write Settings to Board stays disabled: there is nothing to write.
    QVERIFY(!action(window, "actionWrite_Settings_to_Board")->isEnabled());
}

void TestMainWindow::everySettingHasItsControl()
{
    WindowRig rig;
    // simOptions(false) starts the window without a connection; the table's initial values must
    // then show untouched.
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    const auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    // Four pages, the three Config pages and System, with the first shown at start.
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->currentIndex(), 0);

    const QList<Row> &rows = MarkerSettingsTable::rows();
    // The row count is pinned so that a row added to or dropped from the table fails here until
    // its control is checked as well.
    QCOMPARE(rows.size(), 65);
    for (const Row &row : rows) {
        const QByteArray name = row.control.toUtf8();
        QWidget *control = window.findChild<QWidget *>(row.control);
        QVERIFY2(control, name);
        // row.page is the index of the tab the control must sit beneath; a control placed on the
        // wrong page fails with its name.
        QVERIFY2(tabs->widget(int(row.page))->isAncestorOf(control), name);
        QCOMPARE(control->toolTip(), row.toolTip);
        // Rows without a label share the line of the row before them, as the game timer's seconds
        // do; those have no label of their own to check.
        if (!row.label.isEmpty()) {
            const auto *label = window.findChild<QLabel *>(row.control + "Label");
            QVERIFY2(label, name);
            QCOMPARE(label->text(), row.label);
            QCOMPARE(label->toolTip(), row.labelToolTip);
            // The buddy lets the label's mnemonic and a screen reader lead to the control.
            QCOMPARE(label->buddy(), control);
        }
        // List rows are checked for their items and initial index only; continue skips the spin
        // box checks that follow.
        if (row.isList()) {
            const auto *list = qobject_cast<QComboBox *>(control);
            QVERIFY2(list, name);
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items.append(list->itemText(i));
            QCOMPARE(items, row.items);
            QCOMPARE(list->currentIndex(), row.initial);
            continue;
        }
        const auto *box = qobject_cast<QAbstractSpinBox *>(control);
        QVERIFY2(box, name);
        QCOMPARE(box->wrapping(), row.wraps);
        // The table's Nearest maps to CorrectToNearestValue and any other correction to
        // CorrectToPreviousValue.
        QCOMPARE(box->correctionMode(), row.correction == MarkerSettingsTable::Correction::Nearest
                                            ? QAbstractSpinBox::CorrectToNearestValue
                                            : QAbstractSpinBox::CorrectToPreviousValue);
        // Tenths rows are QDoubleSpinBox with one decimal, while the table stores whole tenths:
        // qRound(x * 10) turns 12.3 into 123, and the rounding absorbs float errors such as
        // 12.299999.
        if (const auto *tenths = qobject_cast<const QDoubleSpinBox *>(box)) {
            QCOMPARE(row.encoding, MarkerSettingsTable::Encoding::Tenths);
            QCOMPARE(tenths->decimals(), 1);
            QCOMPARE(qRound(tenths->minimum() * 10), row.minimum);
            QCOMPARE(qRound(tenths->maximum() * 10), row.maximum);
            QCOMPARE(qRound(tenths->singleStep() * 10), row.step);
            QCOMPARE(tenths->suffix(), row.suffix);
            QCOMPARE(qRound(tenths->value() * 10), row.initial);
        } else {
            // Every other row must be an integer spin box, whose range, step and value compare
            // with the table directly.
            const auto *number = qobject_cast<const QSpinBox *>(box);
            QVERIFY2(number, name);
            QCOMPARE(number->minimum(), row.minimum);
            QCOMPARE(number->maximum(), row.maximum);
            QCOMPARE(number->singleStep(), row.step);
            QCOMPARE(number->suffix(), row.suffix);
            QCOMPARE(number->value(), row.initial);
        }
    }
    // The game timer's minutes and seconds share one line: one label for both.
    QVERIFY(window.findChild<QLabel *>("timerMinSpinBoxLabel"));
    QVERIFY(!window.findChild<QLabel *>("timerSecSpinBoxLabel"));
}

// A screen reader names each control by its label, and the two controls sharing the game
// timer's line by their units.
void TestMainWindow::everyControlIsNamedByItsLabel()
{
    WindowRig rig;
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    const QList<Row> &rows = MarkerSettingsTable::rows();
    // Carries the last label over to unlabeled rows, so the timer's seconds are checked against
    // the same line label as its minutes.
    QString lineLabel;
    QMap<int, QStringList> namesOfPage;
    for (const Row &row : rows) {
        if (!row.label.isEmpty())
            lineLabel = row.label.chopped(1); // "Dwell:" says "Dwell"
        // Every row must have a control: this test runs after everySettingHasItsControl has
        // checked that, and uses the pointer unchecked.
        QWidget *control = window.findChild<QWidget *>(row.control);
        // The name screen readers on Windows and macOS read; on Linux a list is read by its
        // value and named through its label, which is its buddy (everySettingHasItsControl).
        const QString name = control->accessibleName();
        // startsWith rather than equality allows a unit or other word after the label, as in "Game
        // Timer minutes".
        QVERIFY2(name.startsWith(lineLabel), qPrintable(row.control + ": " + name));
        // Names are grouped by page because the three Config pages repeat the same labels;
        // uniqueness is only required within one page.
        namesOfPage[int(row.page)] << name;
    }
    QCOMPARE(rig.control<QWidget>("timerMinSpinBox")->accessibleName(), QStringLiteral("Game Timer minutes"));
    QCOMPARE(rig.control<QWidget>("timerSecSpinBox")->accessibleName(), QStringLiteral("Game Timer seconds"));
    // A set built from the names is as large as the list only when no name occurs twice on the
    // page.
    for (const QStringList &names : std::as_const(namesOfPage))
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
}

// Tab walks each page's controls from the top down, as the person reads them.
void TestMainWindow::tabReachesTheControlsInPageOrder()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    // Focus and key clicks only land in a window that is exposed and active; without the two waits
    // the first hasFocus check can fail on a slow display.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    const QList<Row> &rows = MarkerSettingsTable::rows();
    for (int page = 0; page < tabs->count(); ++page) {
        // A disabled tab would keep its controls out of reach of the keyboard altogether.
        QVERIFY(tabs->isTabEnabled(page));
        tabs->setCurrentIndex(page);
        QList<QWidget *> controls;
        // The table lists each page's rows from the top down, which is the order Tab must follow.
        for (const Row &row : rows) {
            if (int(row.page) == page)
                controls << rig.control<QWidget>(row.control);
        }
        // Focus starts on the first control, as if the person had tabbed into the page.
        controls.first()->setFocus(Qt::TabFocusReason);
        QVERIFY(controls.first()->hasFocus());
        for (qsizetype k = 1; k < controls.size(); ++k) {
            // The key goes to whichever widget has the focus now, as a real Tab press would; a
            // spin box's inner text field may hold it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QWidget *now = QApplication::focusWidget();
            // The failure message names the control before, the widget actually reached with its
            // class, and the one expected.
            QVERIFY2(controls.at(k)->hasFocus(),
                     qPrintable(QStringLiteral("after %1 came %2, not %3")
                                    .arg(controls.at(k - 1)->objectName(),
                                         now ? now->objectName() + "/" + now->metaObject()->className() : "nothing",
                                         controls.at(k)->objectName())));
        }
    }
}

// On a 1366 x 768 screen (less a task bar and the window's title bar) a Config page shows
// whole at the window's first size: no scrolling to reach its last setting.
void TestMainWindow::defaultSizeShowsAWholePage()
{
    WindowRig rig;
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    // The height budget is 768 - 40 - 32 = 696 pixels: the screen less a task bar and a title bar;
    // the size is printed on failure.
    QVERIFY2(window.width() <= 1366 && window.height() <= 768 - 40 - 32,
             qPrintable(QStringLiteral("%1 x %2").arg(window.width()).arg(window.height())));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    for (const char *page : {"configTab1Scroll", "configTab2Scroll", "configTab3Scroll", "systemTabScroll"}) {
        // The tab's page is the scroll area's parent widget, so the tab is chosen through it.
        tabs->setCurrentWidget(window.findChild<QScrollArea *>(page)->parentWidget());
        // Laying out the newly shown page happens in the event loop; without this the scroll bars
        // still have their old ranges.
        QCoreApplication::processEvents();
        const QScrollArea *scroll = window.findChild<QScrollArea *>(page);
        // A scroll bar maximum of 0 means the whole page fits with nothing to scroll to.
        QVERIFY2(scroll->verticalScrollBar()->maximum() == 0, page);
        QVERIFY2(scroll->horizontalScrollBar()->maximum() == 0, page);
    }
}

void TestMainWindow::editEnablesSyncAndSyncWritesTheMarker()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    QAction *sync = action(window, "actionWrite_Settings_to_Board");
    QVERIFY(!sync->isEnabled());

    // The three edits go through the controls, as a person's would, and reach the model through
    // their signals.
    rig.control<QSpinBox>("brightnessSpinBox")->setValue(80);
    rig.control<QComboBox>("forceShotComboBox")->setCurrentIndex(2);
    rig.control<QDoubleSpinBox>("eyesOffSpinBox_2")->setValue(12.3);
    QVERIFY(sync->isEnabled());
    QVERIFY(!window.controller().connection().state().settingsSynced);
    // An edit alone writes nothing to the marker; only the sync does.
    QVERIFY(rig.eeprom(53) != 80);

    sync->trigger();
    // After the sync the brightness of 80 is at its byte, the list byte holds index 2, and the
    // eyes-off value of 12.3 arrives as 123 tenths.
    QCOMPARE(rig.eeprom(53), 80);
    QCOMPARE(rig.eeprom(51), 2);
    QCOMPARE(rig.eeprom(16 + 4), 123);
    QVERIFY(window.controller().connection().state().settingsSynced);
    QVERIFY(!sync->isEnabled());
    // The scripted person records each message box; the last one is the sync's report.
    QCOMPARE(rig.person.boxes.last().title, QStringLiteral("Sync Sucessful"));
}

void TestMainWindow::syncKeepsABackupThatRestoreWritesBack()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    // A snapshot of the EEPROM before the sync, so the restore can be compared byte for byte with
    // the marker as it was.
    const QByteArray before = rig.marker.memory().eeprom();
    rig.control<QSpinBox>("brightnessSpinBox")->setValue(80);
    action(window, "actionWrite_Settings_to_Board")->trigger();
    QCOMPARE(rig.eeprom(53), 80);

    // The marker's EEPROM as it was, in the backup folder, and named in the status bar after
    // the sync's own texts.
    const QDir folder(rig.backupFolder());
    // Exactly one backup matches: the sync saves the marker's EEPROM once, under a name that
    // carries the simulated marker's name.
    const QStringList backups = folder.entryList({"marker-backup-sim-*-eeprom.hex"});
    QCOMPARE(backups.size(), 1);
    QStringList labels;
    // The backup's name sits in one of the status bar's own label widgets, not in its temporary
    // message, so all of its labels are searched.
    for (const QLabel *label : window.statusBar()->findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains("Backup: " + backups.first()), qPrintable(labels.join('|')));

    QAction *restore = action(window, "actionRestore_Marker_Backup");
    QCOMPARE(restore->text(), QStringLiteral("Restore Marker Backup..."));
    QVERIFY(window.findChild<QMenu *>("menu_File")->actions().contains(restore));
    // The file and the answer are queued before trigger because the restore asks for both while it
    // runs; Yes confirms the restore.
    rig.person.fileNames.enqueue(folder.filePath(backups.first()));
    rig.person.answers.enqueue(PersonInterface::Yes); // "Restore Marker Backup?"
    restore->trigger();
    QCOMPARE(rig.marker.memory().eeprom(), before);
    // QByteArray::at returns char, which is signed on common platforms, so the byte goes through
    // quint8 first; a byte above 127 would otherwise compare as a negative number.
    QCOMPARE(rig.control<QSpinBox>("brightnessSpinBox")->value(), int(quint8(before.at(53))));
    // A restore leaves the pages matching the marker's record, so nothing waits to be synced.
    QVERIFY(window.controller().connection().state().settingsSynced);
    QVERIFY(!action(window, "actionWrite_Settings_to_Board")->isEnabled());
    // What the restore replaced has its backup as well.
    QCOMPARE(folder.entryList({"marker-backup-sim-*-eeprom*.hex"}).size(), 2);
}

void TestMainWindow::settingsFileRoundTripThroughTheActions()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mine.txt"));
    rig.control<QSpinBox>("brightnessSpinBox")->setValue(30);
    // The same path is given to the save and to the load, so the load must bring back the 30 saved
    // there over the later 90.
    rig.person.fileNames.enqueue(path);
    action(window, "actionSave_User_Settings")->trigger();
    QCOMPARE(rig.person.lastStatus(), QStringLiteral("Settings saved"));

    rig.control<QSpinBox>("brightnessSpinBox")->setValue(90);
    rig.person.fileNames.enqueue(path);
    action(window, "actionLoad_User_Settings")->trigger();
    QCOMPARE(rig.control<QSpinBox>("brightnessSpinBox")->value(), 30);
    QCOMPARE(rig.person.lastStatus(), QStringLiteral("Settings File Loaded"));
}

void TestMainWindow::fileDialogsStartInAFolderThatExists_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<bool>("documentsFolder"); // the home folder has one
    // Each action that opens a file dialog runs twice: with a Documents folder in the home folder
    // and without one.
    for (const char *name : {"actionSave_User_Settings", "actionLoad_User_Settings",
                             "actionLoad_Custom_Boot_Screen", "actionWrite_Device"}) {
        QTest::addRow("%s, documents folder", name) << QString(name) << true;
        QTest::addRow("%s, none", name) << QString(name) << false;
    }
}

// A dialog told to start in a folder that does not exist opens in the working folder, where
// one Enter saves the proposed "untitled.txt": every file dialog starts where a folder is.
void TestMainWindow::fileDialogsStartInAFolderThatExists()
{
    QFETCH(QString, actionName);
    QFETCH(bool, documentsFolder);
    QTemporaryDir home;
    // HOME and XDG_CONFIG_HOME are saved first so the guard can put them back; qScopeGuard runs
    // even when a QVERIFY returns early.
    const QByteArray homeBefore = qgetenv("HOME");
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", homeBefore);
        // XDG_CONFIG_HOME is only put back if it held something; if it was empty or unset before,
        // it stays unset.
        if (!configBefore.isEmpty())
            qputenv("XDG_CONFIG_HOME", configBefore);
    });
    // HOME points into a temporary folder, so whether Documents exists is under the test's
    // control; unsetting XDG_CONFIG_HOME keeps a config path from outside that folder in play.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    if (documentsFolder)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));

    WindowRig rig;
    MainWindow &window = rig.start();
    action(window, qPrintable(actionName))->trigger(); // no file given: the dialog is cancelled
    // The scripted person records each dialog's start path; one trigger opens one dialog.
    QCOMPARE(rig.person.fileDialogStarts.size(), 1);
    const QString start = rig.person.fileDialogStarts.first();
    // The start path is either a folder ending in '/' or a proposed file:
    // "/h/Documents/untitled.txt" gives "/h/Documents" and "/h/" gives "/h".
    const QString folder = start.endsWith(u'/') ? start.chopped(1) : QFileInfo(start).path();
    const QString expected = documentsFolder ? home.filePath(QStringLiteral("Documents")) : home.path();
    // Both sides are canonicalised because a temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir(folder).canonicalPath(), QDir(expected).canonicalPath());
    if (actionName == QLatin1String("actionSave_User_Settings"))
        QCOMPARE(QFileInfo(start).fileName(), QStringLiteral("untitled.txt"));
    // The dialog was cancelled, so no file may have been written into the home folder.
    QVERIFY(QDir(home.path()).entryList(QDir::Files).isEmpty());
}

void TestMainWindow::bootScreenDownloadsThroughItsAction()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    // The fixture is a boot-screen file; the matching binary holds the bytes it must leave on the
    // marker.
    rig.person.fileNames.enqueue(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs"));
    action(window, "actionLoad_Custom_Boot_Screen")->trigger();
    QFile expected(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.bin"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    // The screen occupies the 512 EEPROM bytes starting at offset 512.
    QCOMPARE(rig.marker.memory().eeprom().mid(512, 512), expected.readAll());
    QVERIFY(window.controller().connection().state().connected);
    // The marker as shipped keeps "Custom Boot Screen" off: the window offers to turn it on
    // (the scripted person takes the default, Yes) and syncs.
    QStringList titles;
    // All boxes are searched, not only the last, because the sync that follows adds its own
    // report.
    for (const ScriptedPerson::Box &box : std::as_const(rig.person.boxes))
        titles << box.title;
    QVERIFY2(titles.contains(QStringLiteral("Show the Boot Screen?")), qPrintable(titles.join('|')));
    // The EEPROM byte and the list must both show the option turned on by the accepted offer.
    QCOMPARE(rig.eeprom(56), 1);
    QCOMPARE(rig.control<QComboBox>("customBootComboBox")->currentIndex(), 1);
}

void TestMainWindow::editWhileDisconnectedLeavesSyncOff()
{
    WindowRig rig;
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    // Without a connection the edit still reaches the settings model, but there is no marker to
    // sync to, so the state stays synced and Sync stays off.
    rig.control<QSpinBox>("brightnessSpinBox")->setValue(80);
    QVERIFY(!action(window, "actionWrite_Settings_to_Board")->isEnabled());
    QVERIFY(window.controller().connection().state().settingsSynced);
    QCOMPARE(window.controller().settings().value(QStringLiteral("brightnessSpinBox")), 80);
}

// What the model's rules change shows in the controls, and the controls' own notifications
// (editing finished) reach the rules.
void TestMainWindow::rulesReachTheControls()
{
    WindowRig rig;
    rig.start(WindowRig::simOptions(false));

    // Choosing a preset rewrites the values it governs on the same page.
    rig.control<QComboBox>("fModeComboBox_2")->setCurrentIndex(6); // Millennium preset
    QCOMPARE(rig.control<QDoubleSpinBox>("eyesOnSpinBox_2")->value(), 10.0);
    QCOMPARE(rig.control<QDoubleSpinBox>("rampResetSpinBox_2")->value(), 0.2);
    QCOMPARE(rig.control<QSpinBox>("rampSustSpinBox_2")->value(), 5);

    // With the dwell lock on, a dwell set on one page is copied to the other two.
    rig.control<QDoubleSpinBox>("dwellSpinBox")->setValue(20.5); // dwell lock is on
    QCOMPARE(rig.control<QDoubleSpinBox>("dwellSpinBox_2")->value(), 20.5);
    QCOMPARE(rig.control<QDoubleSpinBox>("dwellSpinBox_3")->value(), 20.5);

    // Config 3's ramp reset leaves a preset when its editing finishes, whatever the value.
    rig.control<QComboBox>("fModeComboBox_3")->setCurrentIndex(5); // PSP Ramp
    // Return finishes the editing, which sends editingFinished to the rules; Config 3's mode
    // leaves PSP Ramp for index 1 even though the value was not changed.
    QTest::keyClick(rig.control<QDoubleSpinBox>("rampResetSpinBox_3"), Qt::Key_Return);
    QCOMPARE(rig.control<QComboBox>("fModeComboBox_3")->currentIndex(), 1);
    // Config 1 with the value still 1.0 keeps it.
    rig.control<QComboBox>("fModeComboBox")->setCurrentIndex(5);
    // The same key in Config 1 leaves the mode at index 5, so there the rule depends on the value.
    QTest::keyClick(rig.control<QDoubleSpinBox>("rampResetSpinBox"), Qt::Key_Return);
    QCOMPARE(rig.control<QComboBox>("fModeComboBox")->currentIndex(), 5);
}

void TestMainWindow::cancelStopsARunningRead()
{
    WindowRig rig;
    // A line that holds 19200 only: the read takes many requests, so Cancel finds it running.
    rig.marker.lineRates().setMaxBaud(19200);
    // The line's cap has to be in place before start, since start already connects through it.
    MainWindow &window = rig.start();
    WindowPerson &person = window.windowPerson();
    bool barShown = false;
    bool busyCursor = false;
    // Served by the link's idle hook while the read runs: Cancel once the bar shows.
    QTimer watch;
    // A zero interval fires whenever the event loop is idle, which the read provides through the
    // link's idle hook.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, &window, [&] {
        // isVisibleTo works whether or not the window is shown; until the read shows its bar, the
        // timer keeps waiting.
        if (!person.progressBar()->isVisibleTo(&window))
            return;
        barShown = true;
        // The cursor is recorded at the moment of Cancel, while the read is still running.
        busyCursor = QApplication::overrideCursor() != nullptr;
        person.cancelButton()->click();
        // Stopping here keeps the timer from clicking Cancel a second time.
        watch.stop();
    });
    watch.start();
    action(window, "actionRead_Device")->trigger();
    // Stops the timer also when the bar never showed, so it cannot fire after the test.
    watch.stop();

    QVERIFY(barShown);
    QVERIFY(busyCursor);
    QVERIFY(!rig.person.progressReports.isEmpty());
    const auto &last = rig.person.progressReports.last();
    // A total of 0 means no total was known; otherwise the last report must stop short of the end.
    QVERIFY2(last.total == 0 || last.done < last.total, "the read ran to its end");
    QVERIFY(!person.progressBar()->isVisibleTo(&window));
    QVERIFY(!person.cancelButton()->isVisibleTo(&window));
    // After the cancel every sign of the busy state is undone: bar, button, cursor and the
    // session's busy flag.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!window.controller().session().isBusy());
}

// A firmware file that cannot be read never reached the marker: the person picks another file
// without connecting again.
void TestMainWindow::updateSoftwareKeepsTheConnectionAfterARefusedFile()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    QVERIFY(window.controller().connection().state().connected);
    const QString damaged = rig.settingsDir.filePath(QStringLiteral("damaged.tff"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Content that the firmware reader refuses, as the status message checked below shows.
    file.write(":0123\n");
    file.close();
    rig.person.fileNames.enqueue(damaged);

    action(window, "actionWrite_Device")->trigger();

    QCOMPARE(rig.person.fileDialogs.last(), QStringLiteral("Open Tessary Firmware File"));
    QCOMPARE(rig.person.lastStatus(),
             QStringLiteral("Could not read file. File may be corrupted or in-authentic."));
    QVERIFY(window.controller().connection().state().connected);
    // Write Device stays enabled, so the person can pick another file at once.
    QVERIFY(action(window, "actionWrite_Device")->isEnabled());
}

void TestMainWindow::closeAsksWhileEditsAreUnsynced()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    window.show();
    // An edit leaves the settings unsynced, which makes closing ask first.
    rig.control<QSpinBox>("autoOffSpinBox")->setValue(30);

    // Cancel in the question keeps the window open and close() returns false.
    rig.person.answers.enqueue(PersonInterface::Cancel);
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(rig.person.boxes.last().title, QStringLiteral("Exit without sync?"));

    const int boxes = int(rig.person.boxes.size());
    // Close in the question lets the window close; exactly one more box was asked.
    rig.person.answers.enqueue(PersonInterface::Close);
    QVERIFY(window.close());
    QCOMPARE(rig.person.boxes.size(), boxes + 1);
}

void TestMainWindow::pagesTakeNoEditsWhileBusy()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    window.show();
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    QSpinBox *brightness = rig.control<QSpinBox>("brightnessSpinBox");
    QComboBox *mode = rig.control<QComboBox>("fModeComboBox");
    QVERIFY(brightness->isEnabled() && mode->isEnabled());

    // Each flag starts opposite to the expected value, so if the timer never fired the checks
    // below fail; checked says that it ran.
    bool checked = false;
    bool editable = true;
    bool loadEnabled = true;
    bool tabsEnabled = false;
    // Fires inside the read, while the session is busy.
    QTimer::singleShot(0, &window, [&] {
        checked = true;
        editable = brightness->isEnabled() || mode->isEnabled();
        loadEnabled = action(window, "actionLoad_User_Settings")->isEnabled();
        tabsEnabled = tabs->tabBar()->isEnabled() && tabs->isTabEnabled(3);
        // A key press that reaches the page anyway changes nothing.
        QTest::keyClick(brightness, Qt::Key_Up);
    });
    const int brightnessBefore = brightness->value();
    action(window, "actionRead_Device")->trigger();

    QVERIFY(checked);
    QVERIFY(!editable);
    QVERIFY(!loadEnabled);
    QVERIFY(tabsEnabled); // the pages can still be looked at
    // The key press during the read changed nothing.
    QCOMPARE(brightness->value(), brightnessBefore);
    QVERIFY(window.controller().connection().state().settingsSynced);
    // After the read the pages and Load User Settings are enabled again.
    QVERIFY(brightness->isEnabled() && mode->isEnabled());
    QVERIFY(action(window, "actionLoad_User_Settings")->isEnabled());
}

// The pages are closed while Sync writes; an edit that gets in all the same (here through the
// model) is not on the marker: the settings stay unsynced, Sync stays enabled, closing asks.
void TestMainWindow::editArrivingDuringSyncKeepsSyncEnabled()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    window.show();
    QAction *sync = action(window, "actionWrite_Settings_to_Board");
    rig.control<QSpinBox>("brightnessSpinBox")->setValue(80);
    QTimer::singleShot(0, &window, [&] {
        // The edit goes through the model rather than a control, since the controls are disabled
        // while Sync writes; it fires inside the sync.
        window.controller().settings().setValue(QStringLiteral("autoOffSpinBox"), 30);
    });
    sync->trigger();

    QCOMPARE(rig.eeprom(53), 80);
    // The brightness edited before the sync is on the marker, while the auto-off value that
    // arrived during it is not.
    QVERIFY(rig.eeprom(55) != 30);
    QVERIFY(!window.controller().connection().state().settingsSynced);
    QVERIFY(sync->isEnabled());
    rig.person.answers.enqueue(PersonInterface::Cancel);
    QVERIFY(!window.close());
    QCOMPARE(rig.person.boxes.last().title, QStringLiteral("Exit without sync?"));

    // A second sync writes the edit that came in late and leaves everything synced.
    sync->trigger();
    QCOMPARE(rig.eeprom(55), 30);
    QVERIFY(window.controller().connection().state().settingsSynced);
    QVERIFY(!sync->isEnabled());
}

void TestMainWindow::wheelChangesOnlyAFocusedControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("focused");
    QTest::newRow("spin box, not focused") << "dwellSpinBox_2" << false;
    QTest::newRow("list, not focused") << "fModeComboBox_2" << false;
    QTest::newRow("spin box, focused") << "dwellSpinBox_2" << true;
    QTest::newRow("list, focused") << "fModeComboBox_2" << true;
}

// One notch of the wheel over a control while the person scrolls down the page: unless the
// person put the focus into the control, the page scrolls and the setting stays.
void TestMainWindow::wheelChangesOnlyAFocusedControl()
{
    QFETCH(QString, control);
    QFETCH(bool, focused);
    WindowRig rig;
    MainWindow &window = rig.start();
    // At 300 pixels high the Config 2 page no longer fits, so its scroll bar has a range to move
    // in.
    window.resize(604, 300); // Config 2 no longer fits: its page scrolls
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentIndex(1);
    auto *scroll = window.findChild<QScrollArea *>("configTab2Scroll");
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QWidget *target = rig.control<QWidget>(control);
    // The control is scrolled into view first, then the bar is set to its midpoint, which leaves
    // room to scroll further: a range of 0 to 400 puts it at 200.
    scroll->ensureWidgetVisible(target);
    bar->setValue(bar->minimum() + (bar->maximum() - bar->minimum()) / 2);
    QCoreApplication::processEvents();
    if (focused) {
        target->setFocus(Qt::MouseFocusReason);
        QVERIFY(target->hasFocus());
    } else {
        // Giving the tab bar the focus takes it away from the control.
        tabs->tabBar()->setFocus();
    }
    // The setting is read from the model by its row, so the test judges what reaches the marker's
    // settings, not only the widget.
    const int settingRow = MarkerSettingsTable::indexOfControl(control);
    const int valueBefore = window.controller().settings().value(settingRow);
    const int scrolledBefore = bar->value();

    // Down one notch over the middle of the control, where the person's pointer is. (A spin
    // box's text field passes the wheel on to the box; an event sent by a test is not passed
    // on, so it goes to the control itself.)
    const QPoint at = target->rect().center();
    // An angle delta of -120 is one standard notch of the wheel, downwards.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);

    const int valueAfter = window.controller().settings().value(settingRow);
    if (focused) {
        QVERIFY(valueAfter != valueBefore);
        // With the focus in the control, the control takes the notch and the page does not move.
        QCOMPARE(bar->value(), scrolledBefore);
    } else {
        QCOMPARE(valueAfter, valueBefore);
        // Without the focus, the notch scrolls the page and the setting and the synced state stay.
        QVERIFY2(bar->value() > scrolledBefore, "the page did not scroll");
        QVERIFY(window.controller().connection().state().settingsSynced);
    }
}

void TestMainWindow::howToOpensAnotherWindowEachTime()
{
    WindowRig rig;
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    window.show();
    // Each trigger opens another How To window.
    action(window, "actionHow_To")->trigger();
    action(window, "actionHow_To")->trigger();

    const QList<QDialog *> helps = window.findChildren<QDialog *>();
    QCOMPARE(helps.size(), 2);
    for (const QDialog *help : helps) {
        QVERIFY(help->isVisible());
        // The help windows are not modal, so the person can work in the main window while reading.
        QVERIFY(!help->isModal());
    }
    // The second window opens 30 pixels right and down from the first, so it does not cover it
    // exactly.
    QCOMPARE(helps.at(1)->pos() - helps.at(0)->pos(), QPoint(30, 30));
}

// Help > User Guide shows the guide as installed beside the programs (the build tree has a
// copy), pictures and all; asking again brings the same window forward.
void TestMainWindow::userGuideOpensWithItsPictures()
{
    WindowRig rig;
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    window.show();
    action(window, "actionUser_Guide")->trigger();
    // The second trigger brings the existing guide window forward: only one UserGuideWindow
    // exists.
    action(window, "actionUser_Guide")->trigger();
    const QList<UserGuideWindow *> guides = window.findChildren<UserGuideWindow *>();
    QCOMPARE(guides.size(), 1);
    QVERIFY(guides.first()->isVisible());
    // No message box means the guide file was found and opened without complaint.
    QVERIFY(rig.person.boxes.isEmpty());

    QTextDocument *guide = guides.first()->browser()->document();
    for (const char *section : {"Connecting", "The settings pages", "Saving and loading settings",
                                "Boot screens", "Updating the software", "Backups", "markerctl",
                                "What the messages mean"})
        QVERIFY2(guide->toPlainText().contains(QLatin1String(section)), section);
    int pictures = 0;
    for (QTextBlock block = guide->begin(); block.isValid(); block = block.next()) {
        // Images sit in the document as character fragments with an image format; each one's name
        // must resolve through the document to an image that loads.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            const QVariant image = guide->resource(QTextDocument::ImageResource, QUrl(name));
            QVERIFY2(image.isValid() && !image.value<QImage>().isNull(), qPrintable(name));
            ++pictures;
        }
    }
    // The guide must carry at least five pictures that load.
    QVERIFY(pictures >= 5);
}

void TestMainWindow::cancelledOptionsEndAutomaticSelection()
{
    WindowRig rig;
    MainWindow &window = rig.start(WindowRig::simOptions(false));
    bool shown = false;
    // Options runs as a modal dialog inside trigger; the zero-delay timer fires in its event loop
    // and cancels it.
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        shown = dialog != nullptr;
        if (dialog)
            dialog->reject();
    });
    action(window, "action_Settings")->trigger();
    QVERIFY(shown);
    // The dialog counts as opened by the person even when it is cancelled.
    QVERIFY(window.controller().connection().state().optionsOpenedByUser);
    // Cancel leaves the port as it was at start.
    QCOMPARE(rig.line->portName(), QStringLiteral("COM1"));
}

// Started with --port on a port the system's list does not show (marker-sim's pseudo-terminal):
// the Options dialog shows that port, and OK keeps it and the connection.
void TestMainWindow::optionsKeepAPortTheSystemDoesNotList()
{
    WindowRig rig;
    MainWindowOptions options = WindowRig::simOptions();
    // A pseudo-terminal that the system's port list does not include.
    options.portName = QStringLiteral("/dev/pts/7");
    MainWindow &window = rig.start(options);
    QVERIFY(window.controller().connection().state().connected);
    QString shown;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The dialog names the port that is not in the list, so OK does not silently switch to a
        // listed port.
        shown = dialog->findChild<QComboBox *>("ComPortComboBox")->currentText();
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    action(window, "action_Settings")->trigger();

    QCOMPARE(shown, QStringLiteral("/dev/pts/7 (not in the system's list)"));
    QCOMPARE(rig.line->portName(), QStringLiteral("/dev/pts/7"));
    QVERIFY(window.controller().connection().state().connected);
    // Destroying the window saves its settings; the QSettings() read after it opens the same store
    // because of initTestCase.
    rig.window.reset();
    QCOMPARE(QSettings().value("Comm/portName").toString(), QStringLiteral("/dev/pts/7"));
}

void TestMainWindow::persistentSettingsRoundTrip_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::newRow("first run: defaults") << true;
    QTest::newRow("saved values") << false;
}

void TestMainWindow::persistentSettingsRoundTrip()
{
    QFETCH(bool, fresh);
    WindowRig rig;
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);

    // group/key -> value stored before the run, and expected after it
    QList<std::pair<QString, QVariant>> keys = {
        {"MainWindow/size", QSize(604, 680)},      {"MainWindow/pos", QPoint(100, 100)},
        {"MainWindow/fileName", QString()},        {"MainWindow/txFileName", QString()},
        {"MainWindow/rxFileName", QString()},      {"MainWindow/allowRxFileOverwrite", false},
        {"Comm/portName", QStringLiteral("COM1")}, {"Comm/bootloadBaudRate", 19200},
        {"Comm/applicationBaudRate", 19200},       {"WriteOptions/writeFlash", true},
        {"WriteOptions/writeConfig", false},       {"WriteOptions/writeEeprom", true},
        {"WriteOptions/incrementalBootloading", true},
    };
    // For the saved-values row the store is filled before start, so the window must take every
    // value from it.
    if (!fresh) {
        keys = {
            {"MainWindow/size", QSize(640, 500)},
            {"MainWindow/pos", QPoint(5000, 4000)}, // beyond the desktop: pulled back
            {"MainWindow/fileName", QStringLiteral("/tmp/fw.hex")},
            {"MainWindow/txFileName", QStringLiteral("tx.bin")},
            {"MainWindow/rxFileName", QStringLiteral("rx.bin")},
            {"MainWindow/allowRxFileOverwrite", true},
            {"Comm/portName", QStringLiteral("/dev/ttyUSB3")},
            {"Comm/bootloadBaudRate", 115200},
            {"Comm/applicationBaudRate", 9600},
            {"WriteOptions/writeFlash", false},
            {"WriteOptions/writeConfig", true},
            {"WriteOptions/writeEeprom", false},
            {"WriteOptions/incrementalBootloading", false},
        };
        QSettings store;
        for (const auto &[key, value] : keys)
            store.setValue(key, value);
    }
    // Not stored before: a fresh start is Automatic, and a rate kept by an older version that
    // is not its default is a fixed choice.
    keys.append({"Comm/bootloadBaudAutomatic", fresh});
    // Looks up the expected value by key; a key that is not in the list gives an invalid QVariant.
    const auto stored = [&](const char *key) {
        for (const auto &[k, v] : keys) {
            if (k == QLatin1String(key))
                return v;
        }
        return QVariant();
    };

    MainWindow &window = rig.start(WindowRig::simOptions(false));
    const QSize size = stored("MainWindow/size").toSize();
    QCOMPARE(window.size(), size);
    // The stored position goes through clampedWindowPosition with the screen's available area: the
    // saved row's 5000, 4000 is pulled back onto the desktop.
    QCOMPARE(window.pos(), clampedWindowPosition(stored("MainWindow/pos").toPoint(), size,
                                                 screen->availableGeometry()));
    QCOMPARE(rig.line->portName(), stored("Comm/portName").toString());
    QCOMPARE(rig.line->baudRate(), stored("Comm/bootloadBaudRate").toInt());
    QCOMPARE(window.controller().connection().options().bootloadBaudRate, stored("Comm/bootloadBaudRate").toInt());
    QCOMPARE(window.controller().connection().options().automaticBootloadBaud, fresh);
    QCOMPARE(window.controller().connection().options().applicationBaudRate, stored("Comm/applicationBaudRate").toInt());
    const WriteOptions &options = window.controller().session().writeOptions();
    QCOMPARE(options.writeFlash, stored("WriteOptions/writeFlash").toBool());
    QCOMPARE(options.writeConfig, stored("WriteOptions/writeConfig").toBool());
    QCOMPARE(options.writeEeprom, stored("WriteOptions/writeEeprom").toBool());
    // The writer's planner follows the writeConfig option the session holds.
    QCOMPARE(window.controller().session().writer().planner().writeConfig(), options.writeConfig);
    QCOMPARE(action(window, "action_Incremental_Bootloading")->isChecked(),
             stored("WriteOptions/incrementalBootloading").toBool());

    // The position the window was actually shown at is recorded, because the clamped value, not
    // the stored one, must be saved back.
    const QPoint shownAt = window.pos();
    // Destroying the window writes its settings to the store.
    rig.window.reset();

    QSettings store;
    for (const auto &[key, value] : keys) {
        QVERIFY2(store.contains(key), qPrintable(key));
        // The position must equal where the window was shown, sizes compare as sizes, and every
        // other value compares as text, so a stored bool and an ini "true" match.
        if (key == QLatin1String("MainWindow/pos"))
            QCOMPARE(store.value(key).toPoint(), shownAt);
        else if (value.typeId() == QMetaType::QSize)
            QCOMPARE(store.value(key).toSize(), value.toSize());
        else
            QCOMPARE(store.value(key).toString(), value.toString());
    }
}

void TestMainWindow::bootloaderRateSettings_data()
{
    // What "Comm" holds before a run (invalid: nothing), what the window takes from it, and
    // what it writes back.
    QTest::addColumn<QVariant>("storedRate");
    // An invalid QVariant in either stored column means the key is absent before the run.
    QTest::addColumn<QVariant>("storedAutomatic");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("savedRate");

    // Nothing stored: the window starts Automatic at 19200.
    QTest::newRow("first run") << QVariant() << QVariant() << true << 19200 << 19200;
    // An older version stored only a rate; its 19200 is taken for Automatic.
    QTest::newRow("an older version's 19200 counts as Automatic")
        << QVariant(19200) << QVariant() << true << 19200 << 19200;
    // Any other rate stored by an older version stays a fixed choice.
    QTest::newRow("an older version's other rate stays fixed")
        << QVariant(57600) << QVariant() << false << 57600 << 57600;
    // Once the Automatic key exists it decides, even when the rate is 19200.
    QTest::newRow("19200 chosen since: fixed") << QVariant(19200) << QVariant(false) << false << 19200 << 19200;
    // Automatic saves 19200 as the rate, whatever was stored, so an older version reading the file
    // still finds 19200.
    QTest::newRow("Automatic leaves older versions 19200")
        << QVariant(115200) << QVariant(true) << true << 115200 << 19200;
}

void TestMainWindow::bootloaderRateSettings()
{
    QFETCH(QVariant, storedRate);
    QFETCH(QVariant, storedAutomatic);
    QFETCH(bool, automatic);
    QFETCH(int, rate);
    QFETCH(int, savedRate);
    QTemporaryDir dir;
    // An ini file in a temporary folder keeps this test out of the application's own store.
    QSettings store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    if (storedRate.isValid())
        store.setValue("Comm/bootloadBaudRate", storedRate);
    if (storedAutomatic.isValid())
        store.setValue("Comm/bootloadBaudAutomatic", storedAutomatic);

    const WindowSettings loaded = WindowSettings::load(store);
    QCOMPARE(loaded.automaticBootloadBaud, automatic);
    QCOMPARE(loaded.bootloadBaudRate, rate);
    // save writes both keys, the Automatic flag included, so the next load no longer has to guess.
    loaded.save(store);
    QCOMPARE(store.value("Comm/bootloadBaudAutomatic").toBool(), automatic);
    QCOMPARE(store.value("Comm/bootloadBaudRate").toInt(), savedRate);
    // From now on the key decides: the migration happened once.
    QCOMPARE(WindowSettings::load(store).automaticBootloadBaud, automatic);
}

// A line that holds 230400 and no more: the connect climbs to it, the status bar shows it,
// the port remembers it, and OK in the Options dialog on Automatic keeps the connection. A
// fixed rate chosen there renews it at that rate, without negotiating.
void TestMainWindow::automaticRateIsShownAndKeptByOptions()
{
    WindowRig rig;
    // The simulated line holds 230400 and no more, so the connect that start performs has to stop
    // there.
    rig.marker.lineRates().setMaxBaud(230400);
    MainWindow &window = rig.start();
    ConnectionWorkflow &connection = window.controller().connection();
    QVERIFY(connection.state().connected);
    QCOMPARE(rig.line->baudRate(), 230400);
    auto *baudLabel = window.findChild<QLabel *>(QStringLiteral("baudRateLabel"));
    QVERIFY(baudLabel);
    QCOMPARE(baudLabel->text(), QStringLiteral("230400 bps"));
    // The negotiated rate is remembered under the port's name, here the simulator's.
    QCOMPARE(QSettings().value("NegotiatedBaud/sim").toInt(), 230400);

    // Schedules the dialog's answer, then opens Options; the rate is chosen by its shown text and
    // OK is clicked.
    const auto answerOptions = [&](const QString &bootloadRate) {
        QTimer::singleShot(0, &window, [&window, bootloadRate] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *rates = dialog->findChild<QComboBox *>("BootloadBaudRateComboBox");
            rates->setCurrentIndex(rates->findText(bootloadRate));
            dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        action(window, "action_Settings")->trigger();
    };
    // With the line's events cleared, an empty list after OK proves the connection was not
    // renewed.
    rig.line->clearEvents();
    answerOptions(QStringLiteral("Automatic (fastest the line holds)"));
    QVERIFY(connection.state().connected);
    QVERIFY(rig.line->events().isEmpty());

    // A fixed rate drops the connection and clears the rate label until the next connect.
    answerOptions(QStringLiteral("57600 bps"));
    QVERIFY(!connection.state().connected);
    QVERIFY(baudLabel->text().isEmpty());
    action(window, "action_Bootloader_Mode")->trigger();
    QVERIFY(connection.state().connected);
    QCOMPARE(rig.line->baudRate(), 57600);
    QCOMPARE(baudLabel->text(), QStringLiteral("57600 bps"));
    // The reconnect opened the line once, straight at the fixed 57600.
    QCOMPARE(rig.line->eventTimes(SimSerialLine::LineEvent::Open).size(), 1);
}

// QTEST_MAIN builds the application object and runs the private slots in declaration order, each
// once per data row.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
