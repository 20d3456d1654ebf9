#include "markercontroller.h"
#include "windowrig.h"

#include "connectionworkflow.h"
#include "firmwareupdate.h"
#include "heximportstep.h"
#include "hexwriter.h"
#include "incrementalreload.h"
#include "markersession.h"
#include "virtualtimers.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// The window's side of incremental bootloading: its option decides whether an import is
// watched, and "&New" forgets the file.
class TestIncrementalWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void importIsWatchedOnlyWithTheOption_data();
    void importIsWatchedOnlyWithTheOption();
    void newForgetsTheFile();
    void optionOffStopsTheWatch();
    void changeReloadsOnTheWindowsTimers();

private:
    // The file with the code at 0x200 filled with fill.
    void saveProgram(char fill);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_hex;
};

void TestIncrementalWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A jump to the code at 0x200 (the board's GOTO), and some code.
    const QByteArray jump = QByteArray::fromHex("00EF01F0");
    m_hex = m_dir->filePath(QStringLiteral("firmware.hex"));
    QFile file(m_hex);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(HexWriter::file({{0x0000, jump}, {0x0200, QByteArray(64, '\x5A')}}));
}

void TestIncrementalWindow::importIsWatchedOnlyWithTheOption_data()
{
    QTest::addColumn<bool>("option");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestIncrementalWindow::importIsWatchedOnlyWithTheOption()
{
    QFETCH(bool, option);
    WindowRig rig;
    MainWindow &window = rig.start();
    QVERIFY(window.controller().connection().state().connected);
    rig.control<QAction>(QStringLiteral("action_Incremental_Bootloading"))->setChecked(option);

    QCOMPARE(window.controller().hexImport().importHexFile(m_hex), Result::Success);

    QCOMPARE(window.controller().incrementalReload().watching(), option);
    // Off, the file is still the one imported last: turning the option on watches it.
    QCOMPARE(window.controller().incrementalReload().watchedPath(), m_hex);
    rig.control<QAction>(QStringLiteral("action_Incremental_Bootloading"))->setChecked(true);
    QVERIFY(window.controller().incrementalReload().watching());
}

void TestIncrementalWindow::newForgetsTheFile()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    QCOMPARE(window.controller().hexImport().importHexFile(m_hex), Result::Success);
    QVERIFY(window.controller().incrementalReload().watching());
    window.statusBar()->showMessage(QStringLiteral("Verify success "));

    // The action is hidden (a hidden action cannot be triggered): its slot runs directly.
    QVERIFY(QMetaObject::invokeMethod(&window, "on_actionClear_Memory_triggered"));

    QCOMPARE(window.windowTitle(), QStringLiteral("Tessary USB Tool"));
    QVERIFY(!window.controller().incrementalReload().watching());
    QVERIFY(!window.controller().session().deviceImage().hasProgramData());
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QVERIFY(!QApplication::overrideCursor());
    // The marker itself is not touched: still connected.
    QVERIFY(window.controller().connection().state().connected);
}

void TestIncrementalWindow::saveProgram(char fill)
{
    QFile file(m_hex);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(HexWriter::file({{0x0000, QByteArray::fromHex("00EF01F0")},
                                {0x0200, QByteArray(64, fill)}}));
}

void TestIncrementalWindow::optionOffStopsTheWatch()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    IncrementalReload &reload = window.controller().incrementalReload();
    VirtualTimers timers(rig.clock);
    reload.setTiming(rig.clock, timers.schedule());
    auto *option = rig.control<QAction>(QStringLiteral("action_Incremental_Bootloading"));
    option->setChecked(true);
    QCOMPARE(window.controller().hexImport().importHexFile(m_hex), Result::Success);
    QCOMPARE(window.controller().firmwareUpdate().writeImage(nullptr), Result::Success);
    const QString title = window.windowTitle();
    const quint64 requests = rig.marker.engine().stats().requests;
    QSignalSpy titles(&window, &QWidget::windowTitleChanged);

    // Turned off while a change waits for its file to settle: that change is dropped too.
    saveProgram('\x3C');
    QTRY_VERIFY(reload.reloading());
    option->setChecked(false);
    QVERIFY(!reload.reloading());
    QVERIFY(!reload.watching());
    QCOMPARE(window.windowTitle(), title);

    // Later saves start nothing: once a watcher of the test's own has seen one, the window's
    // would have too; then the timers run.
    {
        QFileSystemWatcher probe({m_hex});
        QSignalSpy seen(&probe, &QFileSystemWatcher::fileChanged);
        saveProgram('\x4B');
        QVERIFY(seen.wait());
    }
    QCoreApplication::processEvents();
    timers.runAll();
    QVERIFY(!reload.reloading());
    QCOMPARE(rig.marker.engine().stats().requests, requests);
    QCOMPARE(rig.marker.memory().programWord(0x0200 / 2) & 0xFFFF, 0x5A5Au);

    // On again: the file imported last is watched, and its next save is written, once.
    titles.clear();
    option->setChecked(true);
    QVERIFY(reload.watching());
    saveProgram('\x69');
    QTRY_VERIFY(reload.reloading());
    timers.runAll();
    QVERIFY(!reload.reloading());
    QCOMPARE(reload.lastOutcome(), IncrementalReload::Outcome::Updated);
    QCOMPARE(rig.marker.memory().programWord(0x0200 / 2) & 0xFFFF, 0x6969u);
    QCOMPARE(window.windowTitle(), title);
    int reloads = 0;
    for (const QList<QVariant> &shown : std::as_const(titles))
        reloads += shown.at(0).toString() == u"Bootloading...";
    QCOMPARE(reloads, 1);
}

void TestIncrementalWindow::changeReloadsOnTheWindowsTimers()
{
    WindowRig rig;
    MainWindow &window = rig.start();
    QCOMPARE(window.controller().hexImport().importHexFile(m_hex), Result::Success);
    QCOMPARE(window.controller().firmwareUpdate().writeImage(nullptr), Result::Success);
    const QString title = window.windowTitle();

    QFile file(m_hex);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(HexWriter::file({{0x0000, QByteArray::fromHex("00EF01F0")},
                                {0x0200, QByteArray(64, '\x3C')}}));
    file.close();
    QTRY_VERIFY(window.controller().incrementalReload().reloading());
    QCOMPARE(window.windowTitle(), QStringLiteral("Bootloading..."));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controller().incrementalReload().reloading(), 10000);

    QCOMPARE(window.controller().incrementalReload().lastOutcome(), IncrementalReload::Outcome::Updated);
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(rig.marker.memory().programWord(0x0200 / 2) & 0xFFFF, 0x3C3Cu);
    QCOMPARE(rig.marker.bootloaderTouches(), quint64(0));
}

QTEST_MAIN(TestIncrementalWindow)
#include "tst_incrementalwindow.moc"
