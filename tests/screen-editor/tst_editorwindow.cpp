#include "canvastesting.h"
#include "howtouse.h"
#include "mainwindow.h"
#include "scribblearea.h"
#include "scriptedprompts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

using SaveChoice = EditorPrompts::SaveChoice;
Q_DECLARE_METATYPE(SaveChoice)

// The editor window, offscreen, with scripted answers to its questions and file dialogs.
class TestEditorWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
    ScriptedPrompts *prompts = nullptr; // owned by the window
    ScribbleArea *canvas = nullptr;

    QString path(const QString &name) const { return dir->filePath(name); }
    QAction *action(const char *objectName) const
    {
        auto *found = window->findChild<QAction *>(QLatin1String(objectName));
        if (!found)
            qFatal("no action %s", objectName);
        return found;
    }
    void draw() { press(canvas, QPoint(2, 2), Qt::LeftButton); release(canvas, QPoint(2, 2), Qt::LeftButton); }

private slots:
    void init();
    void cleanup();

    void formAndMenus();
    void closeWithoutChangesClosesAtOnce();
    void closeAfterDrawingAsks_data();
    void closeAfterDrawingAsks();
    void exitActionClosesThroughTheSameGuard();
    void noQuestionAfterSave();
    void saveDialogProposesDocumentsFile();
    void failedSaveKeepsAsking();
    void openOnModifiedCanvasWithCancelChangesNothing();
    void openDrawsChosenFile();
    void openWithUnreadableOrNoFileChangesNothing();
    void zoomActionsKeepOneCheckMark();
    void savingWhileZoomedLeavesViewActions();
    void fillAndClearActions();
    void helpDialogsOpenSideBySide();
    void aboutText();
};

void TestEditorWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    auto scripted = std::make_unique<ScriptedPrompts>();
    prompts = scripted.get();
    window = std::make_unique<MainWindow>(std::move(scripted));
    canvas = window->scribbleArea();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestEditorWindow::cleanup()
{
    window.reset();
}

void TestEditorWindow::formAndMenus()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Tessary Boot Screen Editor"));
    QCOMPARE(window->minimumSize(), QSize(250, 500));
    QCOMPARE(window->maximumSize(), QSize(525, 700));
    QCOMPARE(canvas->minimumSize(), QSize(510, 2022));
    QCOMPARE(canvas->canvasImage().size(), QSize(510, 2022));
    QCOMPARE(litCellCount(*canvas), 0);

    // Menu by menu, entries as "text" with separators as "-" or "-text".
    QStringList layout;
    for (QAction *menuAction : window->menuBar()->actions()) {
        QStringList entries;
        for (QAction *entry : menuAction->menu()->actions())
            entries << (entry->isSeparator() ? "-" + entry->text() : entry->text());
        layout << menuAction->text() + ": " + entries.join(" | ");
    }
    QCOMPARE(layout, (QStringList{
        "&File: &Save | &Open | - | E&xit",
        "&Options: -Drawing Mode | -Full Screen Operations | &Invert Screen | &Fill Screen | &Clear Screen",
        "&View: &Zoom In | &Normal Size",
        "&Help: &How To Use This Program | - | &About",
    }));

    QVERIFY(action("actionZoom_In")->isCheckable());
    QVERIFY(!action("actionZoom_In")->isChecked());
    QVERIFY(action("actionNormal_Size")->isChecked());
    QCOMPARE(action("actionExit")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
}

void TestEditorWindow::closeWithoutChangesClosesAtOnce()
{
    QVERIFY(window->close());
    QVERIFY(prompts->questions.isEmpty());
}

void TestEditorWindow::closeAfterDrawingAsks_data()
{
    QTest::addColumn<SaveChoice>("choice");
    QTest::addColumn<QString>("savedAs"); // answer to the save dialog; empty cancels it
    QTest::addColumn<bool>("closes");

    QTest::newRow("discard") << SaveChoice::Discard << QString() << true;
    QTest::newRow("cancel") << SaveChoice::Cancel << QString() << false;
    QTest::newRow("save, dialog cancelled") << SaveChoice::Save << QString() << false;
    QTest::newRow("save") << SaveChoice::Save << QStringLiteral("kept.tbs") << true;
    QTest::newRow("save into a missing folder") << SaveChoice::Save << QStringLiteral("gone/kept.tbs") << false;
}

void TestEditorWindow::closeAfterDrawingAsks()
{
    QFETCH(SaveChoice, choice);
    QFETCH(QString, savedAs);
    QFETCH(bool, closes);

    draw();
    prompts->saveChoices << choice;
    if (!savedAs.isEmpty())
        prompts->fileNames << path(savedAs);

    QCOMPARE(window->close(), closes);
    QCOMPARE(window->isVisible(), !closes);
    QCOMPARE(prompts->questions.size(), 1);
    QCOMPARE(prompts->questions[0].title, QStringLiteral("Scribble"));
    QCOMPARE(prompts->questions[0].text,
             QStringLiteral("The image has been modified.\nDo you want to save your changes?"));
    QCOMPARE(prompts->saveDialogs.size(), choice == SaveChoice::Save ? 1 : 0);
    if (!savedAs.isEmpty())
        QCOMPARE(QFile::exists(path(savedAs)), closes);
    QCOMPARE(canvas->isModified(), !closes || choice == SaveChoice::Discard);
}

void TestEditorWindow::exitActionClosesThroughTheSameGuard()
{
    draw();
    action("actionExit")->trigger(); // unanswered: Cancel
    QVERIFY(window->isVisible());
    QCOMPARE(prompts->questions.size(), 1);

    prompts->saveChoices << SaveChoice::Discard;
    action("actionExit")->trigger();
    QVERIFY(!window->isVisible());
}

void TestEditorWindow::noQuestionAfterSave()
{
    draw();
    prompts->fileNames << path("saved.tbs");
    action("actionSave")->trigger();
    QVERIFY(QFile::exists(path("saved.tbs")));
    QVERIFY(!canvas->isModified());

    QVERIFY(window->close());
    QVERIFY(prompts->questions.isEmpty());
}

void TestEditorWindow::saveDialogProposesDocumentsFile()
{
    action("actionSave")->trigger(); // cancelled
    QCOMPARE(prompts->saveDialogs.size(), 1);
    const auto &dialog = prompts->saveDialogs[0];
    QCOMPARE(dialog.caption, QStringLiteral("Save File As"));
    QCOMPARE(dialog.filter, QStringLiteral("TBS Files (*.tbs);;All Files (*)"));
    QCOMPARE(dialog.path,
             QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("untitled.tbs"));
}

void TestEditorWindow::failedSaveKeepsAsking()
{
    draw();
    prompts->fileNames << path("missing/saved.tbs");
    action("actionSave")->trigger();
    QVERIFY(canvas->isModified());
    QVERIFY(!QFileInfo::exists(path("missing")));

    QVERIFY(!window->close());
    QCOMPARE(prompts->questions.size(), 1);
}

void TestEditorWindow::openOnModifiedCanvasWithCancelChangesNothing()
{
    draw();
    prompts->saveChoices << SaveChoice::Cancel;
    prompts->fileNames << QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs");
    action("actionOpen")->trigger();

    QCOMPARE(prompts->questions.size(), 1);
    QVERIFY(prompts->openDialogs.isEmpty());
    QCOMPARE(litCells(*canvas), QList{QPoint(0, 0)});
    QVERIFY(canvas->isModified());
}

void TestEditorWindow::openDrawsChosenFile()
{
    prompts->fileNames << QStringLiteral(TESSARY_FIXTURES "/screen-pattern-crlf.tbs");
    action("actionOpen")->trigger();

    QVERIFY(prompts->questions.isEmpty()); // nothing to lose yet
    QCOMPARE(prompts->openDialogs.size(), 1);
    QCOMPARE(prompts->openDialogs[0].caption, QStringLiteral("Open File"));
    QCOMPARE(prompts->openDialogs[0].filter, QStringLiteral("Tessary Boot Screen File (*.tbs)"));
    QCOMPARE(prompts->openDialogs[0].path, QDir::homePath());
    QVERIFY(canvas->isCellOn(24, 0)); // the fixture's byte 0 is 128
    QVERIFY(!canvas->isCellOn(31, 0));
    QVERIFY(!canvas->isModified());

    // Discarding the drawing lets the next open go ahead.
    draw();
    prompts->saveChoices << SaveChoice::Discard;
    prompts->fileNames << QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs");
    action("actionOpen")->trigger();
    QCOMPARE(prompts->openDialogs.size(), 2);
    QVERIFY(!canvas->isModified());
}

void TestEditorWindow::openWithUnreadableOrNoFileChangesNothing()
{
    draw();
    prompts->saveChoices << SaveChoice::Discard << SaveChoice::Discard;
    prompts->fileNames << path("no-such.tbs");
    action("actionOpen")->trigger(); // unreadable
    action("actionOpen")->trigger(); // dialog cancelled
    QCOMPARE(prompts->openDialogs.size(), 2);
    QCOMPARE(litCells(*canvas), QList{QPoint(0, 0)});
    QVERIFY(canvas->isModified());
}

void TestEditorWindow::zoomActionsKeepOneCheckMark()
{
    QAction *zoomIn = action("actionZoom_In");
    QAction *normal = action("actionNormal_Size");

    zoomIn->trigger();
    zoomIn->trigger();
    QVERIFY(zoomIn->isChecked());
    QVERIFY(!normal->isChecked());
    QVERIFY(canvas->isZoomed());
    QCOMPARE(canvas->minimumSize(), QSize(510, 2022));

    normal->trigger();
    normal->trigger();
    QVERIFY(!zoomIn->isChecked());
    QVERIFY(normal->isChecked());
    QVERIFY(!canvas->isZoomed());
    QCOMPARE(canvas->minimumSize(), QSize(170, 674));
}

void TestEditorWindow::savingWhileZoomedLeavesViewActions()
{
    action("actionZoom_In")->trigger();
    prompts->fileNames << path("zoomed.tbs");
    action("actionSave")->trigger();
    QVERIFY(!canvas->isZoomed());
    QVERIFY(action("actionZoom_In")->isChecked());
    QVERIFY(!action("actionNormal_Size")->isChecked());
}

void TestEditorWindow::fillAndClearActions()
{
    action("actionFill_Screen")->trigger();
    QCOMPARE(litCellCount(*canvas), AllCells);
    QVERIFY(canvas->isModified());
    action("actionInvert_Screen")->trigger();
    QCOMPARE(litCellCount(*canvas), 0);
    action("actionInvert_Screen")->trigger();
    action("actionClear_Screen")->trigger();
    QCOMPARE(litCellCount(*canvas), 0);
}

void TestEditorWindow::helpDialogsOpenSideBySide()
{
    action("actionHow_To_Use_This_Program")->trigger();
    action("actionHow_To_Use_This_Program")->trigger();

    const QList<howToUse *> dialogs = window->findChildren<howToUse *>();
    QCOMPARE(dialogs.size(), 2);
    for (howToUse *dialog : dialogs) {
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("How To..."));
        QCOMPARE(dialog->minimumSize(), QSize(600, 432));
        QCOMPARE(dialog->maximumSize(), QSize(600, 432));
        QVERIFY(!dialog->windowIcon().isNull());
        const QString text = dialog->findChild<QTextBrowser *>("textBrowser")->toPlainText();
        for (const char *heading : {"Using the Tessary Boot Screen Editor", "Basic Controls",
                                    "Saving Boot Screens", "Other Controls"})
            QVERIFY2(text.contains(QLatin1String(heading)), heading);
    }

    // Closing one leaves the other open.
    dialogs[0]->close();
    QTRY_COMPARE(window->findChildren<howToUse *>().size(), 1);
    QVERIFY(window->findChildren<howToUse *>().first()->isVisible());
}

void TestEditorWindow::aboutText()
{
    action("actionAbout")->trigger();
    QCOMPARE(prompts->aboutBoxes.size(), 1);
    QCOMPARE(prompts->aboutBoxes[0].title, QStringLiteral("About"));
    const QStringList lines = prompts->aboutBoxes[0].text.split('\n');
    QVERIFY2(QRegularExpression(R"(^Tessary Boot Screen Editor: [A-Z][a-z]{2} \d{1,2} \d{4} \d\d:\d\d:\d\d$)")
                 .match(lines.first()).hasMatch(),
             qPrintable(lines.first()));
    QVERIFY(lines.size() >= 3);
    QVERIFY(lines.last().isEmpty()); // the text ends with a line end
    QVERIFY(lines[lines.size() - 2].startsWith(
        QStringLiteral("Having Trouble? Contact Harrow customer support @ ")));
}

QTEST_MAIN(TestEditorWindow)
#include "tst_editorwindow.moc"
