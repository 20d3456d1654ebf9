/*
 * Unit tests for the marker command-line tool's parts, none of which needs a real marker to
 * answer. The parts are argument parsing into a CtlRequest, the ConsolePerson that answers
 * questions and prints status on a scripted console, ProgressMeter's throttling and bar layout,
 * and ProgressBoard's line per port. They also cover the hex file round trip through
 * HexFileReader, the mapping of Result and per-marker outcomes to CtlExit codes, port listing, and
 * concurrent DeviceCatalog lookups. FakeConsole and the lambdas given to ProgressMeter and
 * ProgressBoard stand in for the terminal and the clock, so each test moves time by hand and
 * compares the exact text written. Each data-driven test pairs a _data method that builds rows
 * with a body that fetches them by column name.
 */
#include "consoleperson.h"
#include "ctlcommandline.h"
#include "ctlexit.h"
#include "devicecatalog.h"
#include "familytraits.h"
#include "ctlcommandline.h"
#include "hexfilereader.h"
#include "imagehexfile.h"
#include "manyports.h"
#include "memoryimage.h"
#include "portlisting.h"
#include "progressboard.h"
#include "progressmeter.h"
#include "testprofiles.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <optional>

// QTest columns can hold a type only once it is a registered metatype, so these two let the _data
// methods put commands and progress units in their rows.
Q_DECLARE_METATYPE(CtlRequest::Command)
Q_DECLARE_METATYPE(ProgressUnit)

namespace {

using Outcome = ParsedCommandLine::Outcome;

// A console whose clock, input and output the test holds.
struct FakeConsole
{
    // Collects everything written, in order, so a test can compare the whole output as one string.
    QString written;
    // Lines handed out one per readLine call, front first; once it is empty readLine returns
    // std::nullopt, which the code under test sees as end of input.
    QStringList input;
    // Milliseconds reported by nowMs; nothing advances it but the test itself.
    qint64 now = 0;
    // Counts every readLine call, including those that find no input left, so a test can prove
    // nothing asked for input.
    int reads = 0;

    // The callbacks capture this, so the FakeConsole must outlive any ConsolePerson given the
    // returned Console; bar sets whether progress is drawn as a bar or as lines.
    ConsolePerson::Console console(bool bar)
    {
        ConsolePerson::Console c;
        c.write = [this](const QString &text) { written += text; };
        c.readLine = [this]() -> std::optional<QString> {
            ++reads;
            if (input.isEmpty())
                return std::nullopt;
            return input.takeFirst();
        };
        c.barProgress = bar;
        c.nowMs = [this] { return now; };
        return c;
    }
};

// Default is Yes among Yes and No, so answersQuestions expects Yes wherever the default is taken
// and No where nobody answers.
PersonInterface::Message question()
{
    return {PersonInterface::Icon::Question, QStringLiteral("Default Settings..."),
            QStringLiteral("Replace the settings?"), {},
            PersonInterface::Yes | PersonInterface::No, PersonInterface::Yes};
}

} // namespace

// QTest runs each private slot in turn; a slot with a _data partner runs once per row that partner
// adds.
class TestMarkerctlParts : public QObject
{
    Q_OBJECT

private slots:
    void parsesCommands_data();
    void parsesCommands();
    void parsesBackupOptions_data();
    void parsesBackupOptions();
    void refusesBadUsage_data();
    void refusesBadUsage();
    void helpDescribesEveryOption_data();
    void helpDescribesEveryOption();
    void answersQuestions_data();
    void answersQuestions();
    void messagesNeverWaitForInput();
    void statusTextsThatOnlyCountAreShownOnce();
    void whatAPhaseFoundFollowsItsLine();
    void progressLinesAreThrottled();
    void progressBarRedrawsInPlace();
    void progressLineSaysItsUnitAndFitsTheTerminal_data();
    void progressLineSaysItsUnitAndFitsTheTerminal();
    void noisyLineKeepsTheProgressMoving_data();
    void noisyLineKeepsTheProgressMoving();
    void memoryHexReadsBackThroughTheImport();
    void combinesResultsOfSeveralMarkers();
    void exitOfEachOutcome_data();
    void exitOfEachOutcome();
    void listsPortsAndMarksTheAutomaticChoice();
    void boardKeepsOneLinePerMarker();
    void portNamesReachTheTerminalWithoutControls();
    void markersOnThreadsShareTheDeviceDatabase();

private:
    // Made when the test object is built and removed with it; parsesCommands_data puts a file and
    // a link in it, and portNamesReachTheTerminalWithoutControls names a path inside it that does
    // not exist.
    QTemporaryDir m_dir;
};

void TestMarkerctlParts::parsesCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CtlRequest::Command>("command");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("full");

    using C = CtlRequest::Command;
    // Expected baud wherever no rate is given or the last --baud says auto.
    const int d = CtlRequest::AutomaticBaud;
    QTest::newRow("info") << QStringList{"info"} << C::Info << QStringList{} << d << "" << "" << false;
    // A later --baud auto overrides the earlier 57600, so the request ends up with the automatic
    // rate.
    QTest::newRow("automatic rate asked for") << QStringList{"--baud", "57600", "info", "--baud", "auto"} << C::Info
                                              << QStringList{} << d << "" << "" << false;
    // Global options are taken on either side of the command, and the --port values add up in the
    // order given.
    QTest::newRow("globals before and after the command")
        << QStringList{"--port", "/dev/a", "--json", "update", "fw.tff", "--full", "--port", "/dev/b", "--baud", "57600"}
        << C::Update << QStringList{"/dev/a", "/dev/b"} << 57600 << "fw.tff" << "" << true;
    QTest::newRow("settings get to a file")
        << QStringList{"settings", "get", "--out", "s.txt"} << C::SettingsGet << QStringList{} << d << "" << "s.txt" << false;
    QTest::newRow("settings diff") << QStringList{"settings", "diff", "s.txt"} << C::SettingsDiff << QStringList{} << d
                                   << "s.txt" << "" << false;
    QTest::newRow("read") << QStringList{"read", "--out", "m.hex"} << C::Read << QStringList{} << d << "" << "m.hex" << false;
    QTest::newRow("erase with --yes") << QStringList{"--yes", "erase"} << C::Erase << QStringList{} << d << "" << "" << false;
    QTest::newRow("restore") << QStringList{"restore", "b.hex", "--backup-dir", "old"} << C::Restore
                             << QStringList{} << d << "b.hex" << "" << false;
    // One marker named twice runs once, under the name given first.
    QTest::newRow("a port with and without its folder")
        << QStringList{"--port", "ttyUSB0", "--port", "/dev/ttyUSB1", "info", "--port", "/dev/ttyUSB0"} << C::Info
        << QStringList{"ttyUSB0", "/dev/ttyUSB1"} << d << "" << "" << false;
    // ttyS3 and /dev/./ttyS3 count as one port, so only one marker writes m.hex and --out is
    // allowed, unlike the two-port row refused in refusesBadUsage.
    QTest::newRow("one port twice may write one file")
        << QStringList{"--port", "ttyS3", "read", "--out", "m.hex", "--port", "/dev/./ttyS3"} << C::Read
        << QStringList{"ttyS3"} << d << "" << "m.hex" << false;
    // The link and its target are made during _data, so they exist by the time parsesCommands
    // parses the row; the parser has to see both names as one port.
    const QString device = m_dir.filePath("ttyMarker");
    const QString link = m_dir.filePath("by-id-marker");
    QVERIFY(QFile(device).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(device, link));
    // The link is named first, so its spelling is the one kept.
    QTest::newRow("a port and a link to it") << QStringList{"--port", link, "--port", device, "info"} << C::Info
                                             << QStringList{link} << d << "" << "" << false;
}

void TestMarkerctlParts::parsesCommands()
{
    QFETCH(QStringList, arguments);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    QCOMPARE(parsed.outcome, Outcome::Run);
    QTEST(parsed.request.command, "command");
    QTEST(parsed.request.ports, "ports");
    // The baud column is int, so the request's value is cast before the comparison.
    QTEST(int(parsed.request.baud), "baud");
    QTEST(parsed.request.file, "file");
    QTEST(parsed.request.out, "out");
    QTEST(parsed.request.full, "full");
}

// The options of the commands that replace the marker's EEPROM: where its backups go, and
// whether an update keeps the settings.
void TestMarkerctlParts::parsesBackupOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("backupDir");
    QTest::addColumn<bool>("keepSettings");
    // An empty backupDir is expected wherever --backup-dir is absent, and keepSettings is true
    // only where --keep-settings is passed.
    QTest::newRow("update keeping the settings")
        << QStringList{"update", "fw.tff", "--keep-settings"} << "" << true;
    QTest::newRow("update, backups elsewhere") << QStringList{"update", "fw.tff", "--backup-dir", "b"} << "b" << false;
    QTest::newRow("settings set") << QStringList{"settings", "set", "s.txt", "--backup-dir", "b"} << "b" << false;
    QTest::newRow("bootscreen") << QStringList{"bootscreen", "s.tbs", "--backup-dir", "b"} << "b" << false;
    QTest::newRow("restore") << QStringList{"restore", "e.hex", "--backup-dir", "b"} << "b" << false;
}

void TestMarkerctlParts::parsesBackupOptions()
{
    QFETCH(QStringList, arguments);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    QCOMPARE(parsed.outcome, Outcome::Run);
    QTEST(parsed.request.backupDir, "backupDir");
    QTEST(parsed.request.keepSettings, "keepSettings");
}

void TestMarkerctlParts::refusesBadUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Only a substring is checked, so the wording around the named problem may change freely.
    QTest::addColumn<QString>("named"); // the error names what is wrong
    QTest::newRow("nothing") << QStringList{} << "no command";
    QTest::newRow("unknown command") << QStringList{"flash"} << "flash";
    QTest::newRow("unknown settings verb") << QStringList{"settings", "put", "a.txt"} << "settings put";
    // Alone, it lists what it takes.
    QTest::newRow("settings alone") << QStringList{"settings"} << "settings diff FILE";
    QTest::newRow("unknown option") << QStringList{"info", "--fast"} << "fast";
    // --out is refused before the command too, since read is the command that takes it and it does
    // not reach global scope.
    QTest::newRow("unknown option before the command") << QStringList{"--out", "x", "read"} << "out";
    QTest::newRow("missing file") << QStringList{"update"} << "one file";
    QTest::newRow("extra argument") << QStringList{"erase", "now"} << "now";
    QTest::newRow("two files") << QStringList{"verify", "a.hex", "b.hex"} << "one file";
    QTest::newRow("option of another command") << QStringList{"verify", "a.hex", "--full"} << "full";
    QTest::newRow("--keep-settings outside update") << QStringList{"restore", "a.hex", "--keep-settings"}
                                                    << "keep-settings";
    QTest::newRow("--backup-dir where nothing is replaced") << QStringList{"verify", "a.hex", "--backup-dir", "b"}
                                                            << "backup-dir";
    QTest::newRow("restore without a file") << QStringList{"restore"} << "one file";
    QTest::newRow("read without --out") << QStringList{"read"} << "--out";
    // 12345 is a number but not an offered rate; the next row shows that a non-number is refused
    // and named the same way.
    QTest::newRow("rate not offered") << QStringList{"--baud", "12345", "info"} << "12345";
    QTest::newRow("rate not a number") << QStringList{"info", "--baud", "fast"} << "fast";
    // --all and --port together are refused, and the error names --all.
    QTest::newRow("--all and --port") << QStringList{"--all", "--port", "x", "info"} << "--all";
    // Every marker would write the same file, the last one winning.
    QTest::newRow("read --out with two ports")
        << QStringList{"--port", "/dev/a", "--port", "/dev/b", "read", "--out", "m.hex"} << "several markers";
    QTest::newRow("settings get --out with --all")
        << QStringList{"--all", "settings", "get", "--out", "s.txt"} << "several markers";
}

void TestMarkerctlParts::refusesBadUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    QCOMPARE(parsed.outcome, Outcome::UsageError);
    // The error text is printed on failure so a mismatch shows what was actually said.
    QVERIFY2(parsed.text.contains(named), qPrintable(parsed.text));
    // Every usage error, whatever its cause, must point the user at --help.
    QVERIFY(parsed.text.contains("--help"));
}

void TestMarkerctlParts::helpDescribesEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("mentions");
    // Global options expected in every command's help, except the help for settings alone.
    const QStringList globals{"--port", "--all", "--baud", "--yes", "--json", "--help"};
    // The general help must list each command and the exit code table, including the line for code
    // 12.
    QTest::newRow("general") << QStringList{"--help"}
                             << globals + QStringList{"ports", "info", "settings get", "settings set",
                                                      "settings diff", "bootscreen", "update", "verify",
                                                      "erase", "read", "restore", "Exit codes",
                                                      "12 no answer after the reset"};
    QTest::newRow("update") << QStringList{"update", "--help"}
                            << globals + QStringList{"--full", "--backup-dir", "--keep-settings"};
    QTest::newRow("restore") << QStringList{"restore", "--help"} << globals + QStringList{"--backup-dir"};
    // --help placed before a command still gives that command's help, which mentions --out for
    // read.
    QTest::newRow("help before the command") << QStringList{"--help", "read"} << globals + QStringList{"--out"};
    // -h works like --help.
    QTest::newRow("settings get") << QStringList{"settings", "get", "-h"} << globals + QStringList{"--out"};
    // Only the three verbs and their arguments are checked here, not the globals.
    QTest::newRow("settings alone") << QStringList{"settings", "--help"}
                                    << QStringList{"settings get [--out FILE]", "settings set FILE",
                                                   "settings diff FILE"};
}

void TestMarkerctlParts::helpDescribesEveryOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, mentions);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    QCOMPARE(parsed.outcome, Outcome::Help);
    QVERIFY(parsed.text.startsWith("Usage: markerctl"));
    // Each mention is checked on its own so a failure names the missing word.
    for (const QString &word : mentions)
        QVERIFY2(parsed.text.contains(word), qPrintable(word + " missing in:\n" + parsed.text));
}

void TestMarkerctlParts::answersQuestions_data()
{
    using P = PersonInterface;
    QTest::addColumn<int>("answers");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("unanswered");
    // Answers is an enum, so the rows hold it as int and answersQuestions casts it back.
    const int terminal = int(ConsolePerson::Answers::Terminal);
    // Defaults mode takes the default button with no input at all.
    QTest::newRow("--yes takes the default") << int(ConsolePerson::Answers::Defaults) << QStringList{}
                                             << int(P::Yes) << false;
    // Nobody mode picks No, which does least, and leaves the question recorded as unanswered.
    QTest::newRow("nobody: the answer that does least")
        << int(ConsolePerson::Answers::Nobody) << QStringList{} << int(P::No) << true;
    QTest::newRow("typed no") << terminal << QStringList{"n"} << int(P::No) << false;
    // An empty line takes the default.
    QTest::newRow("enter takes the default") << terminal << QStringList{""} << int(P::Yes) << false;
    // "maybe" is not understood, so the question is asked again; "YES" in capitals is still read
    // as Yes.
    QTest::newRow("asks again until understood") << terminal << QStringList{"maybe", "YES"} << int(P::Yes) << false;
    // "what" is not understood, and the next read returns std::nullopt, so the question ends as if
    // nobody were there: No, unanswered.
    QTest::newRow("end of input: nobody") << terminal << QStringList{"what"} << int(P::No) << true;
}

void TestMarkerctlParts::answersQuestions()
{
    QFETCH(int, answers);
    QFETCH(QStringList, typed);
    QFETCH(bool, unanswered);
    FakeConsole fake;
    fake.input = typed;
    ConsolePerson person(ConsolePerson::Answers(answers), fake.console(false));
    int stops = 0;
    // The handler must run exactly once for an unanswered question and never when one is answered.
    person.setUnansweredHandler([&] { ++stops; });

    QTEST(int(person.ask(question())), "answer");
    QCOMPARE(person.unansweredQuestion().isEmpty(), !unanswered);
    QCOMPARE(stops, unanswered ? 1 : 0);
    // The question's text is written in every mode, even when no input is read.
    QVERIFY(fake.written.contains("Replace the settings?"));
    if (unanswered)
        QVERIFY(fake.written.contains("--yes"));
}

void TestMarkerctlParts::messagesNeverWaitForInput()
{
    FakeConsole fake;
    ConsolePerson person(ConsolePerson::Answers::Terminal, fake.console(false));
    // Terminal mode reads input for questions, but a critical message must not read any.
    person.critical("Tessary could not Connect", "PC could not connect to Tessary.");
    QCOMPARE(fake.reads, 0);
    // lastProblem keeps the message body, the second argument, not the title.
    QCOMPARE(person.lastProblem(), QString("PC could not connect to Tessary."));
    QVERIFY(person.unansweredQuestion().isEmpty());
}

void TestMarkerctlParts::statusTextsThatOnlyCountAreShownOnce()
{
    FakeConsole fake;
    ConsolePerson person(ConsolePerson::Answers::Nobody, fake.console(false));
    // The three "Reading address" texts differ only in their number; only the first is written,
    // while each text after them is.
    for (const char *text : {"Reading address: 0000h", "Reading address: 0400h", "Reading address: FC00h",
                             "Read complete (FLASH 1.2s)", "Erase failure at 1C00: time-out"})
        person.status(text);
    QCOMPARE(fake.written, QString("Reading address: 0000h\nRead complete (FLASH 1.2s)\n"
                                   "Erase failure at 1C00: time-out\n"));
    // lastStatus holds the last text given, whether written or not.
    QCOMPARE(person.lastStatus(), QString("Erase failure at 1C00: time-out"));
}

// A verify reports each mismatching block while it runs; on the console the mismatches read
// after the verify's line, and a phase cut short still has its texts told when the operation ends.
void TestMarkerctlParts::whatAPhaseFoundFollowsItsLine()
{
    FakeConsole fake;
    ConsolePerson person(ConsolePerson::Answers::Nobody, fake.console(false));
    const QString mismatch = "Flash verification failed, please reconnect Tessary and try again";
    // With busy set, a status arriving during a phase is held back until that phase's line is
    // written.
    person.setBusy(true);
    person.progress(1, 63, ProgressUnit::Blocks, "Verifying program memory");
    person.status(mismatch);
    person.progress(63, 63, ProgressUnit::Blocks, "Verifying program memory");
    person.status("Verify failed at address 400h (3 FLASH failures)");
    // The 1/63 report leaves no line of its own here; the mismatch follows the 100% line, and the
    // verify's result follows the mismatch.
    QCOMPARE(fake.written, "Verifying program memory: 100%  63/63 blocks\n" + mismatch
                               + "\nVerify failed at address 400h (3 FLASH failures)\n");

    fake.written.clear();
    // The clock moves 10 s forward before the second phase begins.
    fake.now += 10000;
    person.progress(1024, 49152, ProgressUnit::Bytes, "Reading back the failing blocks");
    person.status("Read failure: Timed out");
    // This phase never reached its end, so its status is still held back at this point.
    QVERIFY2(!fake.written.contains("Read failure"), qPrintable(fake.written));
    person.setBusy(false);
    // Ending the busy state writes the held status as the last line.
    QVERIFY2(fake.written.endsWith("Read failure: Timed out\n"), qPrintable(fake.written));
}

// A 10 s read reported once per 64-byte packet must print only a handful of lines.
void TestMarkerctlParts::progressLinesAreThrottled()
{
    QString written;
    qint64 now = 0;
    ProgressMeter meter(ProgressMeter::Style::Lines, [&](const QString &t) { written += t; },
                        [&] { return now; });
    // A 10-second read reported once per 64-byte packet, then a quick verify.
    const qint64 total = 65536;
    for (qint64 done = 64; done <= total; done += 64) {
        // Time grows in step with the bytes done: at 32768 of 65536 bytes, now is 5000 ms.
        now = done * 10000 / total;
        meter.update(done, total, ProgressUnit::Bytes, "Reading program memory");
    }
    meter.update(64, 64, ProgressUnit::Blocks, "Verifying program memory");
    const QStringList lines = written.split('\n', Qt::SkipEmptyParts);
    // The 1024 reports of the read shrink to a few lines, plus one for the verify.
    QVERIFY2(lines.size() >= 5 && lines.size() <= 7, qPrintable(written));
    // The rate is worked out from the whole read: 65536 B in 10 s is 6553.6 B/s, and 6553.6 / 1024
    // gives 6.4 KB/s.
    QCOMPARE(lines.at(lines.size() - 2),
             QString("Reading program memory: 100%  65536/65536 B  6.4 KB/s"));
    QCOMPARE(lines.last(), QString("Verifying program memory: 100%  64/64 blocks"));
}

void TestMarkerctlParts::progressBarRedrawsInPlace()
{
    QStringList draws;
    qint64 now = 0;
    // In bar style each draw is passed to the writer separately, so the test can count redraws.
    ProgressMeter meter(ProgressMeter::Style::Bar, [&](const QString &t) { draws << t; },
                        [&] { return now; });
    // A program write: erase blocks first, then bytes.
    meter.update(32, 64, ProgressUnit::Blocks, "Erasing program memory");
    meter.update(64, 64, ProgressUnit::Blocks, "Erasing program memory");
    for (qint64 done = 1024; done <= 64512; done += 1024) {
        // 63 byte reports, 1024 to 64512 in steps of 1024, each 10 ms after the last, span 630 ms.
        now += 10;
        meter.update(done, 64512, ProgressUnit::Bytes, "Writing program memory");
    }
    // Each bar draw starts with a carriage return, so it overwrites its own line.
    QVERIFY(draws.at(0).startsWith('\r'));
    QVERIFY(draws.at(0).contains("32/64 blocks"));
    // A lone newline ends a phase's bar, here the erase phase before writing starts.
    QVERIFY(draws.contains("\n"));
    // The last item is the closing newline, so the final bar draw is the one before it; at 100%
    // all 20 marks are filled.
    const QString last = draws.at(draws.size() - 2);
    QVERIFY2(last.contains("[####################] 100%  64512/64512 B"), qPrintable(last));
    // 63 byte reports over 630 ms: a redraw at most every 100 ms, and the end.
    QVERIFY2(draws.size() <= 2 + 1 + 8 + 1, qPrintable(draws.join('|')));
    QCOMPARE(draws.last(), QString("\n"));
}

void TestMarkerctlParts::progressLineSaysItsUnitAndFitsTheTerminal_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<ProgressUnit>("unit");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("label");   // as the line starts
    QTest::addColumn<QString>("figures"); // as the line ends

    // Longer than the label column holds on an 80-column line, so the rows below test shortening
    // it.
    const QString sync = "Writing Settings to Tessary, Do not Disconnect"; // 46 characters
    const ProgressUnit bytes = ProgressUnit::Bytes;
    const ProgressUnit blocks = ProgressUnit::Blocks;
    // Bytes get a rate, blocks none: a rate in blocks would be a rate in nothing anyone knows.
    QTest::newRow("bytes") << "Reading program memory" << bytes << qint64(29500) << 11468.8 << 80
                           << "Reading program memory  [" << "45%  29500/65536 B  11.2 KB/s";
    // A rate of 500 B/s is shown in plain bytes per second.
    QTest::newRow("slow bytes") << "Reading EEPROM" << bytes << qint64(29500) << 500.0 << 80
                                << "Reading EEPROM " << "45%  29500/65536 B  500 B/s";
    QTest::newRow("blocks") << "Comparing program memory" << blocks << qint64(29) << 5.0 << 80
                            << "Comparing program memory   [" << "45%  29/64 blocks";
    // A label longer than the usual column is whole where the terminal has room for it.
    QTest::newRow("long label, wide terminal") << sync << bytes << qint64(65536) << 2048.0 << 120
                                               << sync + " [" << "100%  65536/65536 B  2.0 KB/s";
    // At 80 columns the label is shortened and ends in "..."; 512 of 65536 bytes is under 1%,
    // shown as 0%.
    QTest::newRow("long label, 80 columns") << sync << bytes << qint64(512) << 2048.0 << 80
                                            << "Writing Settings to...  [" << "0%  512/65536 B  2.0 KB/s";
    // At 40 columns only the start of the label remains; perSecond is 0, but blocks show no rate
    // anyway.
    QTest::newRow("too narrow for any label") << sync << blocks << qint64(64) << 0.0 << 40
                                              << "Writing S... [" << "100%  64/64 blocks";
}

void TestMarkerctlParts::progressLineSaysItsUnitAndFitsTheTerminal()
{
    QFETCH(QString, what);
    QFETCH(ProgressUnit, unit);
    QFETCH(qint64, done);
    QFETCH(double, perSecond);
    QFETCH(int, columns);
    QFETCH(QString, label);
    QFETCH(QString, figures);
    // Totals match the figures column: 64 blocks or 65536 bytes.
    const qint64 total = unit == ProgressUnit::Blocks ? 64 : 65536;
    const QString line = ProgressMeter::barLine(what, done, total, unit, perSecond, columns);
    QVERIFY2(line.startsWith(label), qPrintable(line));
    QVERIFY2(line.endsWith(figures), qPrintable(line));
    // Only from 80 columns up must the line be shorter than the terminal; narrower rows check just
    // its start and end.
    if (columns >= 80)
        QVERIFY2(line.size() < columns, qPrintable(line));
    // The bar starts in one column whatever the rate: nothing moves while it fills.
    const qsizetype barAt = line.indexOf('[');
    // A rate of 1023 KiB/s at zero done must still put the '[' where the row's own line has it.
    QCOMPARE(ProgressMeter::barLine(what, 0, total, unit, 1023.0 * 1024, columns).indexOf('['), barAt);
}

void TestMarkerctlParts::noisyLineKeepsTheProgressMoving_data()
{
    QTest::addColumn<bool>("bar");
    QTest::addColumn<qint64>("longestGapMs");
    // Each style has its own longest allowed gap between draws, taken from ProgressMeter's
    // constants.
    QTest::newRow("bar on a terminal") << true << ProgressMeter::BarHeartbeatMs;
    QTest::newRow("lines in a log") << false << ProgressMeter::LineIntervalMs;
}

void TestMarkerctlParts::noisyLineKeepsTheProgressMoving()
{
    // Requests sent again and again: no progress report for seconds, only the link's waits.
    // The progress is drawn again all the same, with the note of the line.
    QFETCH(bool, bar);
    QFETCH(qint64, longestGapMs);
    QStringList draws;
    QList<qint64> drawnAt;
    qint64 now = 0;
    ProgressMeter meter(bar ? ProgressMeter::Style::Bar : ProgressMeter::Style::Lines,
                        [&](const QString &t) {
                            draws << t;
                            drawnAt << now;
                        },
                        [&] { return now; });
    // One real report sets the counts that later heartbeats redraw.
    meter.update(1024, 65536, ProgressUnit::Bytes, "Reading program memory");
    meter.setNote("noisy line: 64-byte packets, 12 retries");
    // For 10 s of fake time, only heartbeats arrive, every 5 ms, with no new report.
    for (now = 0; now <= 10000; now += 5)
        meter.heartbeat();
    // With draws at most longestGapMs apart, 10 s yields at least 10000 / longestGapMs of them.
    QVERIFY(draws.size() >= 10000 / longestGapMs);
    for (qsizetype i = 1; i < drawnAt.size(); ++i)
        QVERIFY(drawnAt[i] - drawnAt[i - 1] <= longestGapMs);
    // The last redraw still shows the counts from the single report together with the note.
    QVERIFY2(draws.last().contains("1024/65536 B") && draws.last().contains("noisy line: 64-byte packets, 12 retries"),
             qPrintable(draws.last()));
    // A finished phase has nothing left to keep alive.
    meter.update(65536, 65536, ProgressUnit::Bytes, "Reading program memory");
    // Any draw after the 100% report would make the count grow.
    const qsizetype finished = draws.size();
    for (now = 10000; now <= 20000; now += 5)
        meter.heartbeat();
    QCOMPARE(draws.size(), finished);
}

void TestMarkerctlParts::memoryHexReadsBackThroughTheImport()
{
    const DeviceProfile profile = TestProfiles::markerBoard();
    // The image is blanked first, so only the four values set below differ from blank memory.
    MemoryImage image(&profile);
    image.blank();
    image.setProgramWord(profile.wordIndex(0x0000), 0xEF12);
    // A word at the top of flash and bytes at both ends of the EEPROM test the edges of each
    // memory.
    image.setProgramWord(profile.wordIndex(0x7FFE), 0x1234);
    image.setEepromByte(0, 0x0F);
    image.setEepromByte(1023, 0xA5);
    const QByteArray text = ImageHexFile::text(image, {});
    // Whole memory: every program row, EEPROM, an address record at each 64 KiB step.
    QVERIFY(text.contains(":020000040030CA\n"));
    QVERIFY(text.contains(":0200000400F00A\n"));
    // The text must close with the end-of-file record.
    QVERIFY(text.endsWith(":00000001FF\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath("memory.hex");
    QString error;
    QVERIFY2(ImageHexFile::write(path, image, {}, &error), qPrintable(error));
    MemoryImage back(&profile);
    back.blank();
    HexFileReader reader;
    // importFile returns an int, which is compared with the reader's Success value.
    QCOMPARE(reader.importFile(path, back, profile), int(HexFileReader::Success));
    // nextWordAddress steps by the profile's word size, so every program word is compared.
    for (quint32 a = profile.startFlash; a < profile.endFlash; a = profile.nextWordAddress(a))
        QCOMPARE(back.programWord(profile.wordIndex(a)), image.programWord(profile.wordIndex(a)));
    for (quint32 i = 0; i < 1024; ++i)
        QCOMPARE(back.eepromByte(i) & 0xFF, image.eepromByte(i) & 0xFF);

    // Only the EEPROM: what the update's backup holds.
    const QByteArray eepromOnly = ImageHexFile::text(image, {false, false, true});
    QVERIFY(eepromOnly.startsWith(":0200000400F00A\n:100000000F"));
    // One address record, the 1024 EEPROM bytes in 64 data lines of 16 bytes each, and the end
    // record make 66 lines.
    QCOMPARE(eepromOnly.count('\n'), 1 + 64 + 1);
}

void TestMarkerctlParts::combinesResultsOfSeveralMarkers()
{
    // failure() is used even for Success, since only the exit code each result carries matters to
    // combinedExit.
    const auto results = [](std::initializer_list<CtlExit> codes) {
        QList<CommandResult> list;
        for (CtlExit c : codes)
            list.append(CommandResult::failure(c, {}));
        return list;
    };
    QCOMPARE(combinedExit(results({CtlExit::Success, CtlExit::Success})), CtlExit::Success);
    // Successes are ignored when failures are present, and one failure repeated stays that
    // failure.
    QCOMPARE(combinedExit(results({CtlExit::Success, CtlExit::NoMarker, CtlExit::NoMarker})), CtlExit::NoMarker);
    // Two different failures combine into MixedFailures.
    QCOMPARE(combinedExit(results({CtlExit::NoMarker, CtlExit::Success, CtlExit::VerifyMismatch})),
             CtlExit::MixedFailures);
}

void TestMarkerctlParts::exitOfEachOutcome_data()
{
    // Every Result the tool can meet has a row, so a new value without a mapping shows up here.
    QTest::addColumn<Result>("result");
    QTest::addColumn<CtlExit>("exit");
    QTest::newRow("success") << Result::Success << CtlExit::Success;
    QTest::newRow("unreadable file") << Result::FileUnreadable << CtlExit::FileUnreadable;
    QTest::newRow("unusable file") << Result::ImportFailed << CtlExit::FileInvalid;
    // Each kind of verify difference maps to VerifyMismatch, while a verify that could not read or
    // exchange its CRC is an operation failure.
    QTest::newRow("program memory differed")
        << Result::VerifyFlashFailed << CtlExit::VerifyMismatch;
    QTest::newRow("EEPROM differed") << Result::VerifyEepromDiffered << CtlExit::VerifyMismatch;
    QTest::newRow("configuration differed")
        << Result::VerifyConfigDiffered << CtlExit::VerifyMismatch;
    QTest::newRow("verify could not read") << Result::VerifyReadFailed << CtlExit::OperationFailed;
    QTest::newRow("CRC exchange failed")
        << Result::VerifyCrcExchangeFailed << CtlExit::OperationFailed;
    QTest::newRow("connect") << Result::ConnectFailed << CtlExit::OperationFailed;
    QTest::newRow("erase") << Result::EraseFailed << CtlExit::OperationFailed;
    QTest::newRow("update") << Result::UpdateFailed << CtlExit::OperationFailed;
    QTest::newRow("read") << Result::ReadFailed << CtlExit::OperationFailed;
    QTest::newRow("sync") << Result::SyncFailed << CtlExit::OperationFailed;
    QTest::newRow("busy") << Result::SessionBusy << CtlExit::OperationFailed;
    QTest::newRow("aborted") << Result::Aborted << CtlExit::Aborted;
    QTest::newRow("link time-out") << Result::TimedOut << CtlExit::OperationFailed;
    QTest::newRow("device not in devices.db") << Result::UnknownDevice << CtlExit::UnknownDevice;
    QTest::newRow("no answer after the update's reset")
        << Result::NoAnswerAfterReset << CtlExit::NoAnswerAfterReset;
    // A backup that could not be saved counts as output that could not be written, not as a failed
    // operation.
    QTest::newRow("backup not saved") << Result::BackupFailed << CtlExit::OutputUnwritable;
    QTest::newRow("restore") << Result::RestoreFailed << CtlExit::OperationFailed;
}

void TestMarkerctlParts::exitOfEachOutcome()
{
    QFETCH(Result, result);
    QFETCH(CtlExit, exit);
    QCOMPARE(exitFor(result), exit);
}

void TestMarkerctlParts::listsPortsAndMarksTheAutomaticChoice()
{
    // Each entry is a port name and its description.
    const QList<PortEntry> ports{{"ttyS0", "ttyS0"},
                                {"ttyUSB0", "USB Serial Port (ttyUSB0)"},
                                {"ttyACM1", "usb serial port (ttyACM1)"}};
    const CommandResult listed = PortListing::list(ports);
    // Two columns for the '*' that marks the automatic choice, then the name padded to 18
    // characters, then the description.
    QCOMPARE(listed.report, QStringList({"  ttyS0             ttyS0", "* ttyUSB0           USB Serial Port (ttyUSB0)",
                                         "  ttyACM1           usb serial port (ttyACM1)"}));
    // ttyS0 is not accepted, while both USB serial ports are, whatever the case of their
    // descriptions.
    QCOMPARE(PortListing::acceptedPorts(ports), QStringList({"ttyUSB0", "ttyACM1"}));

    // Past ten ports without a match the selection rests on the tenth, which --all still refuses.
    QList<PortEntry> many;
    // Twelve non-matching ports come before the only USB port, which is thirteenth.
    for (int i = 0; i < 12; ++i)
        many.append(PortEntry{QStringLiteral("ttyS%1").arg(i), QStringLiteral("ttyS%1").arg(i)});
    many.append(PortEntry{"ttyUSB0", "USB Serial Port (ttyUSB0)"});
    // The choice rests on index 9, the tenth port.
    QCOMPARE(PortListing::automaticChoice(many), 9);
    // The USB port past the tenth entry is not accepted either, so --all finds nothing.
    QVERIFY(PortListing::acceptedPorts(many).isEmpty());
}

void TestMarkerctlParts::boardKeepsOneLinePerMarker()
{
    QStringList writes;
    // One line per port, in the order given; sink(i) returns the writer for port i.
    ProgressBoard board({"/dev/a", "/dev/b"}, [&](const QString &t) { writes << t; });
    const auto a = board.sink(0);
    const auto b = board.sink(1);
    a("\rWriting [##..] 50%");
    // Every draw rewrites each line with a carriage return and erase-line, prefixed with its port;
    // b has no text yet.
    QCOMPARE(writes.last(), QString("\r\x1b[2K[/dev/a] Writing [##..] 50%\n\r\x1b[2K[/dev/b] \n"));
    // A message of the other marker scrolls above the board, which is drawn again below it.
    b("Connecting...\n");
    // The cursor moves up two lines, b's message is written over the board, and the board is drawn
    // again below it.
    QCOMPARE(writes.last(), QString("\x1b[2A\r\x1b[2K[/dev/b] Connecting...\n"
                                    "\r\x1b[2K[/dev/a] Writing [##..] 50%\n\r\x1b[2K[/dev/b] \n"));
    // A bar clearing its line for a message keeps the marker's progress on the board.
    a("\r                  \r");
    a("Flash successful\n");
    QCOMPARE(writes.last(), QString("\x1b[2A\r\x1b[2K[/dev/a] Flash successful\n"
                                    "\r\x1b[2K[/dev/a] Writing [##..] 50%\n\r\x1b[2K[/dev/b] \n"));
    a("\rWriting [####] 100%");
    // A new progress draw replaces a's line on the board without adding a message line.
    QCOMPARE(writes.last(), QString("\x1b[2A\r\x1b[2K[/dev/a] Writing [####] 100%\n\r\x1b[2K[/dev/b] \n"));
}

void TestMarkerctlParts::portNamesReachTheTerminalWithoutControls()
{
    // A port name is typed or comes from the system; an escape sequence in it must not reach
    // the terminal to move the cursor, clear the screen or retitle the window.
    const QString hostile = QStringLiteral("/dev/a\x1b]0;owned\x07\x1b[2J");
    QStringList writes;
    ProgressBoard board({hostile}, [&](const QString &t) { writes << t; });
    board.sink(0)("\rWriting 50%");
    // The ESC and BEL characters of the name come out as '?', so the name is shown but cannot act
    // on the terminal.
    QCOMPARE(writes.last(), QString("\r\x1b[2K[/dev/a?]0;owned??[2J] Writing 50%\n"));

    // Several markers without a terminal: prefixed lines and the closing table. No marker is
    // there: each job ends at its port.
    CtlRequest request;
    // Info is enough here: each port fails to open, so each job ends with no marker.
    request.command = CtlRequest::Command::Info;
    const QString missing = m_dir.filePath("gone\x1b[2J");
    QString out, err;
    QMutex mutex;
    // Both writers take the mutex, since jobs on several ports may write at the same time.
    runOnPorts(request, {hostile, missing},
               {[&](const QString &t) { const QMutexLocker lock(&mutex); out += t; },
                [&](const QString &t) { const QMutexLocker lock(&mutex); err += t; }});
    // The closing table's row shows the cleaned name followed by the no-marker outcome.
    QVERIFY2(out.contains(QRegularExpression("\n/dev/a\\?\\]0;owned\\?\\?\\[2J +no-marker ")), qPrintable(out));
    for (const QString &text : {out, err}) {
        // Every character written to either stream must be printable or a newline, so no control
        // reaches the terminal from any port name.
        for (const QChar c : text)
            QVERIFY2(c.isPrint() || c == u'\n', qPrintable(text));
    }
}

void TestMarkerctlParts::markersOnThreadsShareTheDeviceDatabase()
{
    // Every marker's connect looks its board up at about the same moment.
    constexpr int Threads = 8;
    constexpr int Lookups = 40;
    // Atomic, since every thread adds its failures to the same counter.
    QAtomicInt failures = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        // QThread::create runs the lambda on the new thread; the unique_ptr deletes each thread
        // when the test returns.
        threads.emplace_back(QThread::create([&failures] {
            for (int i = 0; i < Lookups; ++i) {
                DeviceCatalog catalog;
                catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
                DeviceProfile profile;
                if (!catalog.lookup(profile, 0x613, DeviceFamily::Family16)
                    || profile.partName != QLatin1String("TSY-MB64"))
                    failures.fetchAndAddRelaxed(1);
            }
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(failures.loadRelaxed(), 0);
}

// Starts a QCoreApplication without a GUI and runs every slot; the .moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestMarkerctlParts)
#include "tst_markerctlparts.moc"
