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
    void fileEndingEarlyKeepsThePages();
    void replacements_data();
    void replacements();
    void loadNamesEveryReplacedValue();
    void saveAndLoadRoundTrip();
    void loadRefusesAFileWithoutHeader();
    void loadMarksUnsyncedOnlyWhileConnected_data();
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

// The record of the values the pages show when nothing was loaded: every setting valid.
SettingsFile::Record pagesRecord()
{
    SettingsFile::Record record = filledRecord(77);
    MarkerSettingsModel().captureRecord(record);
    return record;
}

// Reads text over pages; the result code in *result.
SettingsFile::Reading readText(const QByteArray &text, int *result,
                               const SettingsFile::Record &pages = pagesRecord())
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    SettingsFile::Reading reading;
    reading.record = filledRecord(99);
    *result = SettingsFile::readOver(buffer, pages, &reading);
    return reading;
}

// The lines the reading replaced.
QList<int> replacedLines(const SettingsFile::Reading &reading)
{
    QList<int> lines;
    for (const SettingsFile::Replaced &r : reading.replaced)
        lines.append(r.line);
    return lines;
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
    QTest::newRow("3855") << QByteArray("3855\n3\n") << 0;
    QTest::newRow("CR LF") << QByteArray("3855\r\n3\r\n") << 0;
    QTest::newRow("fifth digit") << QByteArray("38551\n3\n") << 0;
    QTest::newRow("385") << QByteArray("385\n3\n") << -1;
    QTest::newRow("leading blank") << QByteArray(" 3855\n3\n") << -1;
    QTest::newRow("0x0F0F") << QByteArray("0F0F\n3\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("binary") << QByteArray("\x0f\x0f\0\0\x01\x02", 6) << -1;
    QTest::newRow("over 64 KiB") << QByteArray("3855\n3\n").append(QByteArray(70000, '\n')) << -1;
}

void SettingsFileTest::header()
{
    QFETCH(QByteArray, text);
    QFETCH(int, result);
    int read = 0;
    const SettingsFile::Reading reading = readText(text, &read);
    QCOMPARE(read, result);
    // A refused file changes nothing; an accepted one its first entry.
    QCOMPARE(reading.record[1], result == 0 ? 3u : 99u);
}

// One setting's line (Screen Brightness: entry 53 on line 54, 10-100 %, replaced by 50) as
// the pages take it.
void SettingsFileTest::valueLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<quint32>("entry");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("a value the control takes") << QByteArray("80") << 80u << false;
    QTest::newRow("CR LF") << QByteArray("80\r") << 80u << false;
    QTest::newRow("blanks around it") << QByteArray(" 80\t") << 80u << false;
    QTest::newRow("the control's ends") << QByteArray("100") << 100u << false;
    QTest::newRow("below the range") << QByteArray("9") << 50u << true;
    QTest::newRow("above the range") << QByteArray("999") << 50u << true;
    QTest::newRow("negative") << QByteArray("-1") << 50u << true;
    QTest::newRow("a list without selection") << QByteArray("4294967295") << 50u << true;
    QTest::newRow("too long for any number") << QByteArray(40, '8') << 50u << true;
    QTest::newRow("not a number") << QByteArray("12a") << 50u << true;
    QTest::newRow("empty") << QByteArray("") << 50u << true;
}

void SettingsFileTest::valueLines()
{
    QFETCH(QByteArray, line);
    QFETCH(quint32, entry);
    QFETCH(bool, replaced);
    SettingsFile::Record pages = pagesRecord();
    pages[53] = 70;
    // Lines 2-53 as the pages have them, then the line under test, then line 55.
    QByteArray text("3855\n");
    for (int i = 1; i < 53; ++i)
        text += QByteArray::number(pages[size_t(i)]) + '\n';
    text += line + "\n" + QByteArray::number(pages[54]) + '\n';
    int result = 0;
    const SettingsFile::Reading reading = readText(text, &result, pages);
    QCOMPARE(result, 0);
    QCOMPARE(reading.record[53], entry);
    QCOMPARE(replacedLines(reading), replaced ? QList<int>{54} : QList<int>{});
    if (replaced)
        QCOMPARE(reading.replaced.first().inFile.left(12), QString::fromLatin1(line.trimmed()).left(12));
    // The next line is always the next entry, whatever the one before held.
    QCOMPARE(reading.record[54], pages[54]);
}

void SettingsFileTest::fileEndingEarlyKeepsThePages()
{
    const SettingsFile::Record pages = pagesRecord();
    int result = 0;
    // A file that ends after line 20 (entry 19): entries 1-19 from it, the rest the pages'.
    QByteArray text("3855\n");
    for (int i = 1; i <= 19; ++i)
        text += QByteArray::number(i == 6 ? 200 : pages[size_t(i)]) + '\n';
    const SettingsFile::Reading reading = readText(text, &result, pages);
    QCOMPARE(result, 0);
    QCOMPARE(reading.record[6], 200u);
    for (int i = 20; i < SettingsFile::RecordEntries; ++i)
        QCOMPARE(reading.record[size_t(i)], pages[size_t(i)]);
    QVERIFY(reading.replaced.isEmpty());
    // Every setting after line 20 is listed as missing, nothing else.
    QCOMPARE(reading.missingLines.first(), 21);
    QCOMPARE(reading.missingLines.last(), 154); // the ROF limit
    QCOMPARE(reading.missingLines.size(), MarkerSettingsTable::rows().size() - 19);
}

// What a line that the control cannot take becomes: the control's own range decides, not a
// range of the file's; the value used is the setting's replacement, inside that range.
void SettingsFileTest::replacements_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("dwell 20.1 ms kept: the page takes it") << 22 << 201u << 201u;
    QTest::newRow("dwell 25.1 ms -> 10.0") << 22 << 251u << 100u;
    QTest::newRow("wait 40 s kept: the page takes it") << 11 << 40u << 40u;
    QTest::newRow("wait 5 s -> 30") << 43 << 5u << 30u;
    QTest::newRow("eyes on 25.0 -> 15.0: past the page") << 3 << 250u << 150u;
    QTest::newRow("ramp sustain 2 -> the page's least") << 15 << 2u << 3u;
    QTest::newRow("firing mode 8 -> 0") << 17 << 8u << 0u;
    QTest::newRow("release de-bounce 41 -> 4") << 8 << 41u << 4u;
    QTest::newRow("release de-bounce 40 kept") << 40 << 40u << 40u;
    QTest::newRow("ROF cap -1 -> 0") << 2 << 4294967295u << 0u;
    QTest::newRow("brightness 9 -> 50") << 53 << 9u << 50u;
    QTest::newRow("timer seconds 60 -> 10") << 67 << 60u << 10u;
    QTest::newRow("ROF limit 7 -> its initial on") << 153 << 7u << 1u;
    // No control shows these: a file never sets them.
    QTest::newRow("entry 62 is the pages'") << 62 << 99u << 77u;
    QTest::newRow("entry 220 (firmware version) is the pages'") << 220 << 9u << 77u;
}

void SettingsFileTest::replacements()
{
    QFETCH(int, entry);
    QFETCH(quint32, value);
    QFETCH(quint32, expected);
    const SettingsFile::Record pages = pagesRecord();
    QByteArray text("3855\n");
    for (int i = 1; i < SettingsFile::RecordEntries; ++i)
        text += QByteArray::number(i == entry ? value : pages[size_t(i)]) + '\n';
    int result = 0;
    const SettingsFile::Reading reading = readText(text, &result, pages);
    QCOMPARE(result, 0);
    QCOMPARE(reading.record[size_t(entry)], expected);
    const bool named = MarkerSettingsTable::rowForEntry(entry) && value != expected;
    QCOMPARE(replacedLines(reading), named ? QList<int>{entry + 1} : QList<int>{});
    for (int i = 1; i < SettingsFile::RecordEntries; ++i) {
        if (i != entry)
            QCOMPARE(reading.record[size_t(i)], pages[size_t(i)]);
    }
}

// A value the pages cannot take reaches the marker only as the setting's replacement, and the
// person is told which line, which setting, what the file said and what was used.
void SettingsFileTest::loadNamesEveryReplacedValue()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.txt"));
    const SettingsFile::Record pages = pagesRecord();
    QByteArray text("3855\n");
    for (int i = 1; i < SettingsFile::RecordEntries; ++i) {
        if (i == 153)
            text += "999\n"; // the ROF limit, a switch: 0 or 1
        else if (i == 59)
            text += "-1\n"; // system sounds, a switch
        else
            text += QByteArray::number(pages[size_t(i)]) + '\n';
    }
    QVERIFY(TestFiles::write(path, text));
    Bench b;
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Done);
    const ScriptedPerson::Box &box = b.rig.person.boxes.last();
    QCOMPARE(box.title, QStringLiteral("Settings Replaced"));
    QVERIFY2(box.text.contains(QStringLiteral("line 60 (System System Sounds): -1 -> 0")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("line 154 (System 15bps Limit for Enhanced Modes): 999 -> 1")),
             qPrintable(box.text));
    QCOMPARE(b.workflow.sync(), Result::Success);
    QCOMPARE(quint8(b.rig.marker.memory().eeprom().at(153)), quint8(1));
    QCOMPARE(quint8(b.rig.marker.memory().eeprom().at(59)), quint8(0));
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
    // A list without selection is no value the page takes: it is replaced, and named.
    const int forceShot = MarkerSettingsTable::rowForControl(QStringLiteral("forceShotComboBox"))->entry;
    QCOMPARE(quint32(fresh.value(rowOf("forceShotComboBox"))), SettingsFile::replacementFor(forceShot));
    QCOMPARE(second.person.boxes.last().title, QStringLiteral("Settings Replaced"));
    QVERIFY(second.person.boxes.last().text.contains(QStringLiteral("line %1 (").arg(forceShot + 1)));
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

// A control whose rules run as its value changes, and one whose rules wait for its edit to
// finish: a file that changes only the latter is an edit of the person's all the same.
void SettingsFileTest::loadMarksUnsyncedOnlyWhileConnected_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("value");
    QTest::newRow("anti-bolt-stick wait") << QStringLiteral("absWaitSpinBox") << 11 << 40;
    QTest::newRow("ramp sustain, rules when the edit finishes")
        << QStringLiteral("rampSustSpinBox") << 15 << 7;
}

void SettingsFileTest::loadMarksUnsyncedOnlyWhileConnected()
{
    QFETCH(QString, control);
    QFETCH(int, entry);
    QFETCH(int, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changed.txt"));
    MarkerSettingsModel source;
    SettingsFile::Record record{};
    source.captureRecord(record);
    record[size_t(entry)] = quint32(value);
    QVERIFY(TestFiles::write(path, fileText([&record](int i) { return record[size_t(i)]; })));
    const QByteArray name = control.toLatin1();

    Bench b;
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Done);
    QCOMPARE(b.settings.value(rowOf(name.constData())), value);
    QVERIFY(!b.actions.syncEnabled());
    QVERIFY(b.workflow.state().settingsSynced);

    // Connected, the pages show the marker's settings again; the file changes them.
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.settings.value(rowOf(name.constData())) != value);
    QVERIFY(!b.actions.syncEnabled());
    b.rig.person.fileNames.enqueue(path);
    QCOMPARE(b.files.load(), SettingsFileWorkflow::Outcome::Done);
    QCOMPARE(b.settings.value(rowOf(name.constData())), value);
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
