/*
 * Checks two pieces of the window shell's startup logic, each through a data-driven test: a data
 * function fills rows and its matching slot fetches and compares one row at a time.
 * clampsSavedPosition feeds a saved point, a desktop rectangle and a fixed window size to
 * clampedWindowPosition. parsesCommandLine runs CommandLine::parse on argument lists, then checks
 * the flags, port name, file name and whether a sequence runs.
 */
#include "commandline.h"
#include "windowgeometry.h"

#include <QTest>

class TestWindowShell : public QObject
{
    Q_OBJECT

private slots:
    void clampsSavedPosition_data();
    void clampsSavedPosition();
    void parsesCommandLine_data();
    void parsesCommandLine();
};

void TestWindowShell::clampsSavedPosition_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("expected");

    const QRect desktop(0, 0, 1280, 1024);
    QTest::newRow("inside stays") << QPoint(100, 100) << desktop << QPoint(100, 100);
    QTest::newRow("right edge exactly stays") << QPoint(676, 100) << desktop << QPoint(676, 100);
    // The rows show the rule: x may go up to 1280 - 604 = 676, and 677 exceeds it, so x becomes
    // 676 - 8 = 668; past the bottom limit of 476, y becomes 476 - 55 = 421.
    QTest::newRow("past the right edge") << QPoint(677, 100) << desktop << QPoint(668, 100);
    QTest::newRow("bottom edge exactly stays") << QPoint(100, 476) << desktop << QPoint(100, 476);
    QTest::newRow("past the bottom edge") << QPoint(100, 477) << desktop << QPoint(100, 421);
    QTest::newRow("past both") << QPoint(3000, 2000) << desktop << QPoint(668, 421);
    // A desktop smaller than the window: pulled back past the left and top edges.
    QTest::newRow("desktop smaller than window") << QPoint(0, 0) << QRect(0, 0, 500, 400)
                                                 << QPoint(-112, -203);
    // Only width and height count, not where the available area starts.
    QTest::newRow("offset desktop") << QPoint(700, 100) << QRect(50, 30, 1280, 1024) << QPoint(668, 100);
}

void TestWindowShell::clampsSavedPosition()
{
    QFETCH(QPoint, saved);
    QFETCH(QRect, desktop);
    QFETCH(QPoint, expected);
    // One window size of 604 by 548 serves every row, so the expected limits in the data depend on
    // it.
    QCOMPARE(clampedWindowPosition(saved, QSize(604, 548), desktop), expected);
}

void TestWindowShell::parsesCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("switches"); // e p v q y(es) h(elp) V(ersion) present, in that order
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("sequence");

    QTest::newRow("nothing") << QStringList{} << "" << "" << "" << false;
    QTest::newRow("lower case") << QStringList{"/e", "/p", "/v", "/q", "fw.hex"} << "epvq" << ""
                                << "fw.hex" << true;
    QTest::newRow("upper case") << QStringList{"/E", "/P", "/V", "/Q"} << "epvq" << "" << "" << true;
    // Quit on its own does not count as a sequence to run, unlike erase, program or verify.
    QTest::newRow("quit alone is interactive") << QStringList{"/q"} << "q" << "" << "" << false;
    QTest::newRow("verify without a file") << QStringList{"/v"} << "v" << "" << "" << true;
    QTest::newRow("last file wins") << QStringList{"a.hex", "/v", "b.hex"} << "v" << "" << "b.hex" << true;
    QTest::newRow("port is not the file") << QStringList{"--port", "/dev/pts/3", "x.hex"} << "" << "/dev/pts/3"
                                          << "x.hex" << false;
    QTest::newRow("port with equals") << QStringList{"--port=COM7"} << "" << "COM7" << "" << false;
    QTest::newRow("yes") << QStringList{"--yes", "/P", "fw.tff"} << "py" << "" << "fw.tff" << true;
    // The file after --encode-firmware is taken as that option's argument, so no file name is set.
    QTest::newRow("encoded hex is not the file") << QStringList{"--encode-firmware", "fw.hex"} << "" << ""
                                                 << "" << false;
    // With nothing after it, --port does not take a port name, and the word itself becomes the
    // file name.
    QTest::newRow("port without a name is a file") << QStringList{"--port"} << "" << "" << "--port" << false;
    // Answered before any window: a sequence asked beside them does not run.
    QTest::newRow("help") << QStringList{"/e", "--help"} << "eh" << "" << "" << true;
    QTest::newRow("help, the window's way") << QStringList{"/?"} << "h" << "" << "" << false;
    QTest::newRow("version") << QStringList{"--version", "--port", "COM3"} << "V" << "COM3" << "" << false;
}

void TestWindowShell::parsesCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, switches);
    QFETCH(QString, portName);
    QFETCH(QString, fileName);
    QFETCH(bool, sequence);

    const CommandLine c = CommandLine::parse(arguments);
    // Letters are appended in the same fixed order as the switches column's comment, so one string
    // comparison checks all seven flags.
    QString seen;
    if (c.erase)
        seen += 'e';
    if (c.program)
        seen += 'p';
    if (c.verify)
        seen += 'v';
    if (c.quit)
        seen += 'q';
    if (c.yes)
        seen += 'y';
    if (c.help)
        seen += 'h';
    if (c.version)
        seen += 'V';
    QCOMPARE(seen, switches);
    QCOMPARE(c.portName, portName);
    QCOMPARE(c.fileName, fileName);
    QCOMPARE(c.runsSequence(), sequence);
}

// Runs the tests without a GUI application object, since these checks open no window.
QTEST_GUILESS_MAIN(TestWindowShell)
#include "tst_windowshell.moc"
