/*
 * Checks EditorCommandLine::answer, which either answers --help or --version on a stream with exit
 * code 0, or returns no value and leaves the arguments to the window. The first pair of slots
 * calls it in-process with the program name prepended, and checks that nothing is written when it
 * declines. The second pair launches the built screen-editor with no display, either with no
 * platform or with offscreen. It expects the answer on standard output, exit code 0 and an empty
 * standard error.
 */
#include "editorcommandline.h"
#include "headlessenvironment.h"

#include <QProcess>
#include <QTextStream>
#include <QtTest>

#include <optional>

// --help and --version answer without a window, and Qt's own options still reach Qt.
class TestEditorCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answersOrLeavesToTheWindow_data();
    void answersOrLeavesToTheWindow();
    void programAnswersWithoutADisplay_data();
    void programAnswersWithoutADisplay();
};

void TestEditorCommandLine::answersOrLeavesToTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("saying"); // when answered

    // SCREEN_EDITOR_VERSION is joined to the literals around it, so the expected text is the whole
    // version line including its newline.
    const QString version = "screen-editor " SCREEN_EDITOR_VERSION "\n";
    QTest::newRow("--help") << QStringList{"--help"} << true << "-v, --version";
    QTest::newRow("-h") << QStringList{"-h"} << true << "boot screen file (.tbs)";
    QTest::newRow("--version") << QStringList{"--version"} << true << version;
    QTest::newRow("-v") << QStringList{"-v"} << true << version;
    // Qt options that take a value come first, so answer has to pass over them and their values
    // before it reaches --version.
    QTest::newRow("after Qt's options") << QStringList{"-platform", "offscreen", "-style", "fusion", "--version"} << true << version;
    // Read as short options, these would hold -v or -h.
    QTest::newRow("-reverse") << QStringList{"-reverse"} << false << "";
    QTest::newRow("-platformpluginpath") << QStringList{"-platformpluginpath", "/tmp"} << false << "";
    QTest::newRow("nothing") << QStringList{} << false << "";
    QTest::newRow("an option of nobody's") << QStringList{"--nonsense"} << false << "";
}

void TestEditorCommandLine::answersOrLeavesToTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QFETCH(QString, saying);

    QString output;
    QTextStream out(&output);
    const std::optional<int> exitCode = EditorCommandLine::answer(QStringList{"screen-editor"} + arguments, out);
    out.flush();
    // An empty optional means the window is to start; every answered row must exit 0.
    QCOMPARE(exitCode.has_value(), answered);
    if (answered) {
        QCOMPARE(*exitCode, 0);
        QVERIFY2(output.contains(saying), qPrintable(output));
    } else {
        QVERIFY(output.isEmpty());
    }
}

void TestEditorCommandLine::programAnswersWithoutADisplay_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("platform"); // empty: none at all, nor a display to find one
    QTest::addColumn<QString>("saying");

    const QString version = "screen-editor " SCREEN_EDITOR_VERSION "\n";
    // Each platform adds one --help row and one --version row, with the platform in the row name
    // to keep the names unique.
    for (const QString platform : {"", "offscreen"}) {
        const QString suffix = platform.isEmpty() ? ", no platform" : ", " + platform;
        QTest::newRow(qPrintable("--help" + suffix)) << "--help" << platform << "Usage: ";
        QTest::newRow(qPrintable("--version" + suffix)) << "--version" << platform << version;
    }
}

void TestEditorCommandLine::programAnswersWithoutADisplay()
{
    QFETCH(QString, argument);
    QFETCH(QString, platform);
    QFETCH(QString, saying);

    const QProcessEnvironment environment = environmentWithoutDisplay(platform);

    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(TESSARY_BIN_DIR "/screen-editor"), {argument});
    QVERIFY2(editor.waitForStarted(), qPrintable(editor.errorString()));
    // Thirty seconds bounds the run; a process still alive is killed and reaped before the test
    // fails, so no editor is left running.
    if (!editor.waitForFinished(30000)) { // a window opened after all
        editor.kill();
        editor.waitForFinished();
        QFAIL("screen-editor did not exit");
    }
    const QString output = QString::fromUtf8(editor.readAllStandardOutput());
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
    QVERIFY2(output.contains(saying), qPrintable(output));
    // Read only after the process has finished, so the empty comparison covers everything it wrote
    // to standard error.
    QCOMPARE(QString::fromUtf8(editor.readAllStandardError()), QString());
}

QTEST_MAIN(TestEditorCommandLine)
#include "tst_editorcommandline.moc"
