#include "connectionworkflow.h"
#include "markersettingsmodel.h"
#include "settingsfile.h"
#include "settingsfileworkflow.h"
#include "settingstable.h"
#include "simrig.h"
#include "windowactions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "testfiles.h"

#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// The settings text file: its line rules, the checks of a loaded record, and Save and Load on
// the settings model, connected to the simulated marker or not.
class SettingsFileTest : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void valueLines_data();
    void valueLines();
    void fileEndingEarlyKeepsTheRecord();
    void sanitize_data();
    void sanitize();
    void saveAndLoadRoundTrip();
    void loadRefusesAFileWithoutHeader();
    void loadMarksUnsyncedOnlyWhileConnected();
    void failedSaveLeavesTheOldFileWhole();
};

namespace {


int rowOf(const char *control)
{
    return MarkerSettingsTable::indexOfControl(QLatin1String(control));
}

SettingsFile::Record filledRecord(quint32 value)
{
    SettingsFile::Record r;
    r.fill(value);
    return r;
}

int readText(const QByteArray &text, SettingsFile::Record &record)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return SettingsFile::readFrom(buffer, record);
}

// The header and entries 1..254 as "value\n" lines, entry i holding valueOf(i).
QByteArray fileText(const std::function<quint32(int)> &valueOf, int lastEntry = 254)
{
    QByteArray text("3855\n");
    for (int i = 1; i <= lastEntry; ++i)
        text += QByteArray::number(valueOf(i)) + '\n';
    return text;
}

// A settings model with its connection workflow on a simulated marker, as the window has them.
struct Bench
{
    Bench()
        : settings(rig.controller.settings())
        , workflow(rig.controller.connection())
        , files(rig.controller.settingsFiles())
    {
        rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        workflow.setPortLister([] {
            return QList<PortEntry>{{QStringLiteral("sim0"), QStringLiteral("USB Serial Port (sim0)")}};
        });
        workflow.setStateChangedHandler([this] { actions.noteStateChanged(workflow.state()); });
        QObject::connect(&settings, &MarkerSettingsModel::edited, &settings,
                         [this] { actions.noteEdited(workflow.state()); });
    }

    SimRig rig;
    MarkerSettingsModel &settings;
    ConnectionWorkflow &workflow;
    SettingsFileWorkflow &files;
    WindowActions actions;
};

} // namespace

void SettingsFileTest::header_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("3855") << QByteArray("3855\n12\n") << 0;
    QTest::newRow("CR LF") << QByteArray("3855\r\n12\r\n") << 0;
    QTest::newRow("fifth digit") << QByteArray("38551\n12\n") << 0;
    QTest::newRow("385") << QByteArray("385\n12\n") << -1;
    QTest::newRow("leading blank") << QByteArray(" 3855\n12\n") << -1;
    QTest::newRow("0x0F0F") << QByteArray("0F0F\n12\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("binary") << QByteArray("\x0f\x0f\0\0\x01\x02", 6) << -1;
    QTest::newRow("over 64 KiB") << QByteArray("3855\n12\n").append(QByteArray(70000, '\n')) << -1;
}

void SettingsFileTest::header()
{
    QFETCH(QByteArray, text);
    QFETCH(int, result);
    SettingsFile::Record record = filledRecord(77);
    QCOMPARE(readText(text, record), result);
    // A refused file changes nothing; an accepted one its first entry.
    QCOMPARE(record[1], result == 0 ? 12u : 77u);
    QCOMPARE(record[0], 77u); // the header is checked, never stored
}

void SettingsFileTest::valueLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<quint32>("entry");
    const quint32 unchanged = 77;
    QTest::newRow("one digit") << QByteArray("7\n") << 7u;
    QTest::newRow("three digits") << QByteArray("255\n") << 255u;
    QTest::newRow("CR LF") << QByteArray("12\r\n") << 12u;
    QTest::newRow("four digits skipped") << QByteArray("1500\n") << unchanged;
    QTest::newRow("list without selection skipped") << QByteArray("4294967295\n") << unchanged;
    QTest::newRow("empty line skipped") << QByteArray("\n") << unchanged;
    QTest::newRow("last line without line feed") << QByteArray("12") << unchanged;
    QTest::newRow("minus one") << QByteArray("-1\n") << 4294967295u;
    QTest::newRow("not a number") << QByteArray("12a\n") << 0u;
}

void SettingsFileTest::valueLines()
{
    QFETCH(QByteArray, line);
    QFETCH(quint32, entry);
    SettingsFile::Record record = filledRecord(77);
    // A line without line feed can only be the last one.
    const QByteArray next = line.endsWith('\n') ? QByteArray("9\n") : QByteArray();
    QCOMPARE(readText("3855\n" + line + next, record), 0);
    QCOMPARE(record[1], entry);
    // The next line is always the next entry, whatever the one before held.
    QCOMPARE(record[2], line.endsWith('\n') ? 9u : 77u);
}

void SettingsFileTest::fileEndingEarlyKeepsTheRecord()
{
    SettingsFile::Record record{};
    QCOMPARE(readText(fileText([](int i) { return quint32(i % 100); }), record), 0);
    // A file that ends after line 20: entries 1-19 from it, the rest as the first file left them.
    QCOMPARE(readText(fileText([](int) { return 5u; }, 19), record), 0);
    for (int i = 1; i < SettingsFile::RecordEntries; ++i)
        QCOMPARE(record[size_t(i)], i <= 19 ? 5u : quint32(i % 100));
}

void SettingsFileTest::sanitize_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<quint32>("expected");
    // Where the file's rule differs from what the pages accept.
    QTest::newRow("wait 40 -> 30") << 11 << 40u << 30u;
    QTest::newRow("wait 50 kept") << 43 << 50u << 50u;
    QTest::newRow("dwell 20.1 ms -> 10.0") << 22 << 201u << 100u;
    QTest::newRow("dwell 20.0 ms kept") << 38 << 200u << 200u;
    QTest::newRow("eyes on 25.0 kept") << 3 << 250u << 250u;
    QTest::newRow("eyes off 25.1 -> 15.0") << 36 << 251u << 150u;
    QTest::newRow("ramp sustain 2 -> 0") << 15 << 2u << 0u;
    // Where both agree; the replacement is not always the initial value.
    QTest::newRow("firing mode 8") << 17 << 8u << 0u;
    QTest::newRow("release de-bounce 41 -> 4") << 8 << 41u << 4u;
    QTest::newRow("release de-bounce 40 kept") << 40 << 40u << 40u;
    QTest::newRow("bolt stick dwell 51 -> 10") << 44 << 51u << 10u;
    QTest::newRow("ROF cap -1") << 2 << 4294967295u << 0u;
    QTest::newRow("brightness 9 -> 50") << 53 << 9u << 50u;
    QTest::newRow("timer seconds 60 -> 10") << 67 << 60u << 10u;
    QTest::newRow("timer minutes 100 -> 7") << 49 << 100u << 7u;
    QTest::newRow("boot time 6 -> 3") << 57 << 6u << 3u;
    // Entries the file does not examine.
    QTest::newRow("ROF limit as read") << 153 << 7u << 7u;
    QTest::newRow("entry 62") << 62 << 99u << 99u;
    QTest::newRow("entry 68") << 68 << 999u << 999u;
}

void SettingsFileTest::sanitize()
{
    QFETCH(int, entry);
    QFETCH(quint32, value);
    QFETCH(quint32, expected);
    SettingsFile::Record record{};
    MarkerSettingsModel model;
    model.captureRecord(record); // every examined entry valid
    const SettingsFile::Record before = record;
    record[size_t(entry)] = value;
    SettingsFile::sanitize(record);
    QCOMPARE(record[size_t(entry)], expected);
    for (int i = 0; i < SettingsFile::RecordEntries; ++i) {
        if (i != entry)
            QCOMPARE(record[size_t(i)], before[size_t(i)]);
    }
}

void SettingsFileTest::saveAndLoadRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mine.txt"));
    Bench b;
    b.settings.setValue(rowOf("rampResetSpinBox_2"), 3); // 0.3 s
    b.settings.setValue(rowOf("eyesOnSpinBox"), 123);
    b.settings.setValue(rowOf("timerSecSpinBox"), 42);
    b.settings.setValue(rowOf("rofLimitComboBox"), 0);
    b.settings.setValue(rowOf("forceShotComboBox"), -1); // no selection
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.save(), SettingsFileWorkflow::Outcome::Done);
    QCOMPARE(b.rig.person.fileDialogs, QStringList{QStringLiteral("Save File")});
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Settings saved"));

    const QList<QByteArray> lines = TestFiles::read(path).split('\n');
    QCOMPARE(lines.size(), 256); // 255 lines, each ended by a line feed
    QCOMPARE(lines.at(0), QByteArray("3855"));
    QCOMPARE(lines.at(32), QByteArray("3"));    // entry 32 on line 33
    QCOMPARE(lines.at(51), QByteArray("4294967295"));
    QCOMPARE(lines.at(153), QByteArray("0"));   // ROF limit
    QCOMPARE(lines.at(220), QByteArray("0"));   // no control: a fresh record's 0

    // Another tool's pages, fresh, load the file.
    SimRig second;
    MarkerSettingsModel &fresh = second.controller.settings();
    SettingsFileWorkflow &loader = second.controller.settingsFiles();
    fresh.setValue(rowOf("forceShotComboBox"), 2);
    second.person.fileNames.enqueue(path);
    QCOMPARE(loader.load(), SettingsFileWorkflow::Outcome::Done);
    QCOMPARE(second.person.fileDialogs.last(), QStringLiteral("Open User Settings File"));
    QCOMPARE(second.person.lastStatus(), QStringLiteral("Settings File Loaded"));
    QCOMPARE(fresh.value(rowOf("rampResetSpinBox_2")), 3);
    QCOMPARE(fresh.shownValue(rowOf("rampResetSpinBox_2")), 0.3);
    QCOMPARE(fresh.value(rowOf("eyesOnSpinBox")), 123);
    QCOMPARE(fresh.value(rowOf("timerSecSpinBox")), 42);
    QCOMPARE(fresh.value(rowOf("rofLimitComboBox")), 0);
    // The line of a list without selection is skipped: the page keeps what it showed.
    QCOMPARE(fresh.value(rowOf("forceShotComboBox")), 2);
}

void SettingsFileTest::loadRefusesAFileWithoutHeader()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.txt"));
    QVERIFY(TestFiles::write(path, "385\n" + fileText([](int) { return 1u; }).mid(5)));
    Bench b;
    b.settings.setValue(rowOf("bipSpinBox"), 9);
    SettingsFile::Record before{};
    b.settings.captureRecord(before);
    for (const QString &name : {path, dir.filePath(QStringLiteral("missing.txt"))}) {
        b.rig.person.fileNames.enqueue(name);
        QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Failed);
        QCOMPARE(b.rig.person.boxes.last().kind, QStringLiteral("critical"));
        QCOMPARE(b.rig.person.boxes.last().title, QStringLiteral("Settings file could not be loaded..."));
        QCOMPARE(b.rig.person.boxes.last().text,
                 QStringLiteral("Please pick a compatable Tessary settings file and try again"));
        QCOMPARE(b.rig.person.lastStatus(),
                 QStringLiteral("Settings Not Loaded, Please pick a compatable Tessary settings file and try again"));
    }
    SettingsFile::Record after{};
    b.settings.captureRecord(after);
    QCOMPARE(after, before);
    // A cancelled dialog does nothing at all.
    const qsizetype boxes = b.rig.person.boxes.size();
    QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Cancelled);
    QCOMPARE(b.rig.person.boxes.size(), boxes);
}

void SettingsFileTest::loadMarksUnsyncedOnlyWhileConnected()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wait40.txt"));
    MarkerSettingsModel source;
    SettingsFile::Record record{};
    source.captureRecord(record);
    record[11] = 40; // Config 1 anti-bolt-stick wait: the pages take it, the file does not
    QVERIFY(TestFiles::write(path, fileText([&record](int i) { return record[size_t(i)]; })));

    Bench b;
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Done);
    QCOMPARE(b.settings.value(rowOf("absWaitSpinBox")), 30);
    QVERIFY(!b.actions.syncEnabled());
    QVERIFY(b.workflow.state().settingsSynced);

    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(!b.actions.syncEnabled());
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Done);
    QVERIFY(b.actions.syncEnabled());
    QVERIFY(!b.workflow.state().settingsSynced);
}

void SettingsFileTest::failedSaveLeavesTheOldFileWhole()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to make the disk refuse a write");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.txt"));
    const QByteArray old = fileText([](int i) { return quint32(i % 10); });
    QVERIFY(TestFiles::write(path, old));
    Bench b;
    b.settings.setValue(rowOf("brightnessSpinBox"), 90);
    b.rig.person.fileNames.enqueue(path);

    // The disk takes the first 100 bytes of any file, then refuses, as a full disk would.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SettingsFileWorkflow::Outcome outcome = b.files.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(outcome, SettingsFileWorkflow::Outcome::Failed);
    QCOMPARE(TestFiles::read(path), old);
    QVERIFY(!b.rig.person.statuses.contains(QStringLiteral("Settings saved")));
    // The person is told: a save that did not happen never passes for one that did.
    QCOMPARE(b.rig.person.boxes.size(), 1);
    QCOMPARE(b.rig.person.boxes.first().title, QStringLiteral("Settings not saved"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.txt")});

    // Once the disk takes it, the same save replaces the file.
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.save(), SettingsFileWorkflow::Outcome::Done);
    QCOMPARE(TestFiles::read(path).split('\n').at(53), QByteArray("90"));
#endif
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
