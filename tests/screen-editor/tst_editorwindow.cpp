/*
 * Qt Test cases that drive the editor's main window offscreen and check what a person would see.
 * Before each case, init makes a fresh temporary folder, points the INI settings store into it and
 * builds a MainWindow around ScriptedPrompts; cleanup destroys that window. ScriptedPrompts
 * records every question, dialog, warning and offer, and answers from queues such as saveChoices,
 * fileNames, confirmations, conversions and exportScales. Answers are queued before the action
 * that asks is triggered; an empty choice queue answers Cancel and an empty name queue cancels the
 * dialog. Each case then compares the records, the files written into the folder, the canvas
 * state, the window title and the undo history.
 */
#include "canvastesting.h"
#include "howtouse.h"
#include "mainwindow.h"
#include "scribblearea.h"
#include "screenpicture.h"
#include "screenpreview.h"
#include "scriptedprompts.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QUndoStack>
#include <QtTest>

#include <memory>

using SaveChoice = EditorPrompts::SaveChoice;
// Registering the enum types lets the _data rows carry them as columns and lets QFETCH read them
// back.
Q_DECLARE_METATYPE(SaveChoice)
Q_DECLARE_METATYPE(QKeySequence::StandardKey)

// The editor window, offscreen, with scripted answers to its questions and file dialogs.
class TestEditorWindow : public QObject
{
    Q_OBJECT

private:
    // Replaced in every init, so each case saves into and reads settings from a folder no other
    // case has touched.
    std::unique_ptr<QTemporaryDir> dir;
    // Rebuilt in init and destroyed in cleanup, so no drawing, undo step or remembered file name
    // leaks from one case into the next.
    std::unique_ptr<MainWindow> window;
    // The raw pointer is valid only between init and cleanup, because destroying the window
    // destroys the prompts too.
    ScriptedPrompts *prompts = nullptr; // owned by the window
    // Taken from the window in init and used only while that window lives.
    ScribbleArea *canvas = nullptr;

    // Names may include subfolders, as in "drawings/first.tbs", which stay under this case's
    // temporary folder.
    QString path(const QString &name) const { return dir->filePath(name); }
    // qFatal stops the whole run at once, so a renamed action shows up by name instead of as a
    // null pointer dereference in some later check.
    QAction *action(const char *objectName) const
    {
        auto *found = window->findChild<QAction *>(QLatin1String(objectName));
        if (!found)
            qFatal("no action %s", objectName);
        return found;
    }
    // A single click at pixel (2, 2): with cells of 5 pixels this lights exactly cell (0, 0),
    // which is the one lit cell several cases expect afterwards.
    void draw() { press(canvas, QPoint(2, 2), Qt::LeftButton); release(canvas, QPoint(2, 2), Qt::LeftButton); }
    // Only one move event between press and release, so the canvas itself must fill in the cells
    // along the line.
    void stroke(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        press(canvas, from, button);
        moveTo(canvas, to, button);
        release(canvas, to, button);
    }
    // A picture with something everywhere, so that any edit shows.
    void drawPattern(quint32 seed)
    {
        // A fixed seed gives the same 300 strokes on every run; the endpoints stay within 0..159
        // across and 0..639 down, the grid without its closing line.
        QRandomGenerator random(seed);
        for (int i = 0; i < 300; ++i)
            stroke(QPoint(random.bounded(160), random.bounded(640)), QPoint(random.bounded(160), random.bounded(640)));
    }
    // Any failure to open or a short write aborts the run, because every later check would rest on
    // the file's content.
    QString write(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }
    // Returns an empty array when the file cannot be opened, so a missing file and an empty file
    // read back the same.
    static QByteArray readAll(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString title() const { return window->windowTitle(); }
    // QImage::save picks the format from the extension, so "picture.bmp" and "picture.jpg" give
    // those formats.
    QString savePicture(const QString &name, const QImage &picture) const
    {
        const QString file = path(name);
        if (!picture.save(file))
            qFatal("cannot write %s", qPrintable(name));
        return file;
    }
    // The canvas as a person sees it, for checks that nothing changed.
    struct Seen {
        CanvasState state;
        bool modified = false;
        QString title;
        int historySteps = 0;
        // The defaulted comparison checks all four fields, so seen() == before fails if the cells,
        // the modified flag, the title or the number of undo steps moved.
        friend bool operator==(const Seen &, const Seen &) = default;
    };
    // The undo count is part of the snapshot, so a refused open or import that still pushed a step
    // onto the history would be caught.
    Seen seen() const { return {canvas->state(), canvas->isModified(), title(), window->history()->count()}; }

private slots:
    // Qt Test calls init before and cleanup after every test function, including once per data
    // row.
    void init();
    void cleanup();

    // For each name_data function Qt Test runs it first and then runs the matching test once per
    // row it adds.
    void typedNameGetsTheExtension_data();
    void typedNameGetsTheExtension();
    void addedExtensionAsksBeforeReplacing();
    void foldersAreRememberedAcrossRuns();
    void failedSaveSaysSoAndKeepsTheDrawing_data();
    void failedSaveSaysSoAndKeepsTheDrawing();
    void filesThatAreNoBootScreenAreRefused_data();
    void filesThatAreNoBootScreenAreRefused();
    void incompleteFilesOpenOnlyAfterAWarning_data();
    void incompleteFilesOpenOnlyAfterAWarning();
    void titleFollowsFileAndChanges();
    void saveWritesTheCurrentFileSaveAsAsks();
    void undoAndRedoGiveBackExactPictures_data();
    void undoAndRedoGiveBackExactPictures();
    void manyStepsUndoBackToTheStart();
    void standardShortcutsAndToolBar_data();
    void standardShortcutsAndToolBar();
    void menuHeadingsShowInFull();
    void windowCanGrowAndCanvasFitsItsScale_data();
    void windowCanGrowAndCanvasFitsItsScale();
    void drawingOptionsShowTheirState();
    void previewShowsTheDisplayWhileDrawing();
    void drawingInScreenOrientationKeepsTheFileFormat();
    void importPictureGivesKnownBytes_data();
    void importPictureGivesKnownBytes();
    void badPicturesAreRefused_data();
    void badPicturesAreRefused();
    void exportThenImportGivesTheSameBytes_data();
    void exportThenImportGivesTheSameBytes();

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
    // Assigning the new folder destroys the previous one, and QTemporaryDir removes its folder and
    // contents when destroyed.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // What the editor remembers goes to this test's own folder, never the user's settings: INI
    // files, since the platform's own store (the registry, macOS's preferences) has no folder.
    QVERIFY(QDir(dir->path()).mkpath("settings"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("settings"));
    // The raw pointer is taken before the move, because after std::move the unique_ptr is empty
    // while the window owns the prompts.
    auto scripted = std::make_unique<ScriptedPrompts>();
    prompts = scripted.get();
    window = std::make_unique<MainWindow>(std::move(scripted));
    canvas = window->scribbleArea();
    canvas->setLineEnd(BootScreen::LineEnd::Lf); // the saved files below are read as LF text
    window->show();
    // Waiting for exposure makes visibility, geometry and dock layout queries reflect a window
    // that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestEditorWindow::cleanup()
{
    // Only the window goes; the temporary folder stays until the next init replaces it or the test
    // object is destroyed.
    window.reset();
}

void TestEditorWindow::formAndMenus()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("untitled[*] - Tessary Boot Screen Editor"));
    QCOMPARE(canvas->size(), QSize(161, 641)); // the grid and its closing line, nothing more
    // The image behind the canvas is larger than the widget; other cases compare this image to
    // check that undo restores the exact pixels.
    QCOMPARE(canvas->canvasImage().size(), QSize(510, 2022));
    QCOMPARE(litCellCount(*canvas), 0);

    // Menu by menu, entries as "text" with separators as "-" or "-text".
    QStringList layout;
    // Separators that carry text act as section headings in a menu and are written as "-text";
    // plain separators are written as "-".
    for (QAction *menuAction : window->menuBar()->actions()) {
        QStringList entries;
        for (QAction *entry : menuAction->menu()->actions())
            entries << (entry->isSeparator() ? "-" + entry->text() : entry->text());
        layout << menuAction->text() + ": " + entries.join(" | ");
    }
    QCOMPARE(layout, (QStringList{
        "&File: &New | &Open | &Save | Save &As... | - | &Import Picture... | &Export Picture... | - | E&xit",
        "&Edit: &Undo | &Redo",
        "&Options: -Drawing Mode | Draw in &Screen Orientation | &Flip 180° | -Full Screen Operations | &Invert Screen | &Fill Screen | &Clear Screen",
        "&View: &Zoom In | &Normal Size | - | Screen Preview",
        "&Help: &How To Use This Program | - | &About",
    }));

    // Zoom In starts unchecked and Normal Size checked, matching the 161 x 641 canvas size checked
    // above.
    QVERIFY(action("actionZoom_In")->isCheckable());
    QVERIFY(!action("actionZoom_In")->isChecked());
    QVERIFY(action("actionNormal_Size")->isChecked());
    // Exit takes the platform's Quit bindings, whatever key they are on this system.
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
    // An empty file name puts nothing in the queue, so the save dialog finds no answer and is
    // cancelled.
    QTest::addColumn<QString>("savedAs"); // answer to the save dialog; empty cancels it
    QTest::addColumn<bool>("closes");

    QTest::newRow("discard") << SaveChoice::Discard << QString() << true;
    QTest::newRow("cancel") << SaveChoice::Cancel << QString() << false;
    QTest::newRow("save, dialog cancelled") << SaveChoice::Save << QString() << false;
    QTest::newRow("save") << SaveChoice::Save << QStringLiteral("kept.tbs") << true;
    // Saving into a folder that does not exist fails, so the close is refused and no file appears.
    QTest::newRow("save into a missing folder") << SaveChoice::Save << QStringLiteral("gone/kept.tbs") << false;
}

void TestEditorWindow::closeAfterDrawingAsks()
{
    QFETCH(SaveChoice, choice);
    QFETCH(QString, savedAs);
    QFETCH(bool, closes);

    // One click is enough to make the canvas modified, so closing asks the unsaved-changes
    // question.
    draw();
    prompts->saveChoices << choice;
    if (!savedAs.isEmpty())
        prompts->fileNames << path(savedAs);

    // close() returns whether the window accepted the close, which depends on the queued choice
    // and, for Save, on whether the file was written.
    QCOMPARE(window->close(), closes);
    QCOMPARE(window->isVisible(), !closes);
    QCOMPARE(prompts->questions.size(), 1);
    QCOMPARE(prompts->questions[0].title, QStringLiteral("Scribble"));
    QCOMPARE(prompts->questions[0].text,
             QStringLiteral("The image has been modified.\nDo you want to save your changes?"));
    // An untitled canvas has no current file, so only the Save choice opens a save dialog, and it
    // does so exactly once.
    QCOMPARE(prompts->saveDialogs.size(), choice == SaveChoice::Save ? 1 : 0);
    if (!savedAs.isEmpty())
        QCOMPARE(QFile::exists(path(savedAs)), closes);
    // The flag stays set after Discard, since the window closes without saving; only a successful
    // save clears it, as in the "save" row.
    QCOMPARE(canvas->isModified(), !closes || choice == SaveChoice::Discard);
}

void TestEditorWindow::exitActionClosesThroughTheSameGuard()
{
    draw();
    action("actionExit")->trigger(); // unanswered: Cancel
    QVERIFY(window->isVisible());
    QCOMPARE(prompts->questions.size(), 1);

    // The second trigger finds Discard queued and closes the window, so Exit goes through the same
    // question as close().
    prompts->saveChoices << SaveChoice::Discard;
    action("actionExit")->trigger();
    QVERIFY(!window->isVisible());
}

void TestEditorWindow::noQuestionAfterSave()
{
    draw();
    // The save dialog of an untitled canvas takes this queued name.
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
    // The settings point into the fresh folder, so no folder is remembered yet and the dialog
    // proposes untitled.tbs in Documents.
    QCOMPARE(dialog.path,
             QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("untitled.tbs"));
}

void TestEditorWindow::failedSaveKeepsAsking()
{
    draw();
    prompts->fileNames << path("missing/saved.tbs");
    action("actionSave")->trigger();
    QVERIFY(canvas->isModified());
    // The failed save does not create the missing folder as a side effect.
    QVERIFY(!QFileInfo::exists(path("missing")));
    QCOMPARE(prompts->warnings.size(), 1);

    // The canvas is still modified, so close asks again; with no choice queued that question is
    // answered Cancel and the window stays open.
    QVERIFY(!window->close());
    QCOMPARE(prompts->questions.size(), 1);
}

void TestEditorWindow::openOnModifiedCanvasWithCancelChangesNothing()
{
    draw();
    prompts->saveChoices << SaveChoice::Cancel;
    prompts->fileNames << QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs");
    action("actionOpen")->trigger();

    // Cancel stops before any open dialog is shown, so the queued fixture name stays unused and
    // the drawing is kept.
    QCOMPARE(prompts->questions.size(), 1);
    QVERIFY(prompts->openDialogs.isEmpty());
    // The canvas still holds only the one cell that draw lit.
    QCOMPARE(litCells(*canvas), QList{QPoint(0, 0)});
    QVERIFY(canvas->isModified());
}

void TestEditorWindow::openDrawsChosenFile()
{
    prompts->fileNames << QStringLiteral(TESSARY_FIXTURES "/screen-pattern-crlf.tbs");
    action("actionOpen")->trigger();

    QVERIFY(prompts->questions.isEmpty()); // nothing to lose yet
    // The CRLF fixture is opened with no question because nothing had been drawn yet.
    QCOMPARE(prompts->openDialogs.size(), 1);
    QCOMPARE(prompts->openDialogs[0].caption, QStringLiteral("Open File"));
    QCOMPARE(prompts->openDialogs[0].filter, QStringLiteral("Tessary Boot Screen File (*.tbs);;All Files (*)"));
    QCOMPARE(prompts->openDialogs[0].path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QVERIFY(canvas->isCellOn(24, 0)); // the fixture's byte 0 is 128
    // A freshly opened file leaves the canvas unmodified.
    QVERIFY(!canvas->isCellOn(31, 0));
    QVERIFY(!canvas->isModified());

    // Discarding the drawing lets the next open go ahead.
    draw();
    prompts->saveChoices << SaveChoice::Discard;
    prompts->fileNames << QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs");
    action("actionOpen")->trigger();
    // Discard let the second open reach its dialog, and the opened file again leaves the canvas
    // unmodified.
    QCOMPARE(prompts->openDialogs.size(), 2);
    QVERIFY(!canvas->isModified());
}

void TestEditorWindow::openWithUnreadableOrNoFileChangesNothing()
{
    draw();
    // One Discard for each open, but only one file name: the first open fails to read it and the
    // second finds an empty queue and cancels its dialog.
    prompts->saveChoices << SaveChoice::Discard << SaveChoice::Discard;
    prompts->fileNames << path("no-such.tbs");
    action("actionOpen")->trigger(); // unreadable
    action("actionOpen")->trigger(); // dialog cancelled
    QCOMPARE(prompts->openDialogs.size(), 2);
    // Only the unreadable file gives a warning, and the warning names that file; a cancelled
    // dialog is silent.
    QCOMPARE(prompts->warnings.size(), 1);
    QVERIFY(prompts->warnings[0].text.contains("no-such.tbs"));
    // Even after Discard, neither failed open cleared the drawing or its modified flag.
    QCOMPARE(litCells(*canvas), QList{QPoint(0, 0)});
    QVERIFY(canvas->isModified());
}

void TestEditorWindow::zoomActionsKeepOneCheckMark()
{
    QAction *zoomIn = action("actionZoom_In");
    QAction *normal = action("actionNormal_Size");

    // Triggering Zoom In twice must not uncheck it: the two actions behave as one exclusive
    // choice.
    zoomIn->trigger();
    zoomIn->trigger();
    QVERIFY(zoomIn->isChecked());
    QVERIFY(!normal->isChecked());
    QVERIFY(canvas->isZoomed());
    // 32 x 128 cells of 5 pixels at scale 3, plus the closing grid line: 32 * 15 + 1 = 481 and 128
    // * 15 + 1 = 1921.
    QCOMPARE(canvas->size(), QSize(481, 1921));

    normal->trigger();
    normal->trigger();
    QVERIFY(!zoomIn->isChecked());
    QVERIFY(normal->isChecked());
    QVERIFY(!canvas->isZoomed());
    QCOMPARE(canvas->size(), QSize(161, 641)); // shrinks again
}

void TestEditorWindow::savingWhileZoomedLeavesViewActions()
{
    action("actionZoom_In")->trigger();
    prompts->fileNames << path("zoomed.tbs");
    action("actionSave")->trigger();
    // After a save the canvas is no longer zoomed while Zoom In stays checked; this case pins that
    // exact combination.
    QVERIFY(!canvas->isZoomed());
    QVERIFY(action("actionZoom_In")->isChecked());
    QVERIFY(!action("actionNormal_Size")->isChecked());
}

void TestEditorWindow::fillAndClearActions()
{
    action("actionFill_Screen")->trigger();
    // AllCells comes from the canvas test helpers and counts every cell of the grid.
    QCOMPARE(litCellCount(*canvas), AllCells);
    QVERIFY(canvas->isModified());
    // Inverting a full screen lights nothing.
    action("actionInvert_Screen")->trigger();
    QCOMPARE(litCellCount(*canvas), 0);
    // Inverting again fills the screen, so the following Clear starts from a full screen.
    action("actionInvert_Screen")->trigger();
    action("actionClear_Screen")->trigger();
    QCOMPARE(litCellCount(*canvas), 0);
}

void TestEditorWindow::helpDialogsOpenSideBySide()
{
    action("actionHow_To_Use_This_Program")->trigger();
    action("actionHow_To_Use_This_Program")->trigger();

    // Both dialogs are children of the window, so findChildren finds each one while it is open.
    const QList<howToUse *> dialogs = window->findChildren<howToUse *>();
    QCOMPARE(dialogs.size(), 2);
    // The second one is not hidden exactly under the first.
    QCOMPARE(dialogs[1]->pos() - dialogs[0]->pos(), QPoint(40, 40));
    for (howToUse *dialog : dialogs) {
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("How To..."));
        QCOMPARE(dialog->minimumSize(), QSize(600, 432));
        QCOMPARE(dialog->maximumSize(), QSize(600, 432));
        QVERIFY(!dialog->windowIcon().isNull());
        const QString text = dialog->findChild<QTextBrowser *>("textBrowser")->toPlainText();
        // Each heading of the help text must appear in the plain text of the browser, and a
        // failing heading is named in the message.
        for (const char *heading : {"Using the Tessary Boot Screen Editor", "Basic Controls",
                                    "Saving Boot Screens", "Other Controls"})
            QVERIFY2(text.contains(QLatin1String(heading)), heading);
    }

    // Closing one leaves the other open.
    dialogs[0]->close();
    // The closed dialog leaves the window's children only once pending events have run, so
    // QTRY_COMPARE polls until the count drops.
    QTRY_COMPARE(window->findChildren<howToUse *>().size(), 1);
    QVERIFY(window->findChildren<howToUse *>().first()->isVisible());
}

void TestEditorWindow::aboutText()
{
    action("actionAbout")->trigger();
    QCOMPARE(prompts->aboutBoxes.size(), 1);
    QCOMPARE(prompts->aboutBoxes[0].title, QStringLiteral("About"));
    const QStringList lines = prompts->aboutBoxes[0].text.split('\n');
    // The first line is the program name followed by a date as a three-letter month, day and year,
    // then a time as hours, minutes and seconds.
    QVERIFY2(QRegularExpression(R"(^Tessary Boot Screen Editor: [A-Z][a-z]{2} \d{1,2} \d{4} \d\d:\d\d:\d\d$)")
                 .match(lines.first()).hasMatch(),
             qPrintable(lines.first()));
    // At least the heading line, the support line and the empty piece after the final line end.
    QVERIFY(lines.size() >= 3);
    QVERIFY(lines.last().isEmpty()); // the text ends with a line end
    // The support line must be the last line with text.
    QVERIFY(lines[lines.size() - 2].startsWith(
        QStringLiteral("Having Trouble? Contact Harrow customer support @ ")));
}

void TestEditorWindow::typedNameGetsTheExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    // A name with no extension, or one ending in a dot, is saved with ".tbs"; any extension
    // already typed is kept as it stands, in whatever case.
    QTest::newRow("no extension") << "screen" << "screen.tbs";
    QTest::newRow("with .tbs") << "screen.tbs" << "screen.tbs";
    QTest::newRow("trailing dot") << "screen." << "screen.tbs";
    QTest::newRow("upper-case .TBS") << "screen.TBS" << "screen.TBS";
    QTest::newRow("another extension is the person's choice") << "screen.txt" << "screen.txt";
}

void TestEditorWindow::typedNameGetsTheExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);

    draw();
    prompts->fileNames << path(typed);
    action("actionSave")->trigger();

    // QDir::Files lists files only, so the settings folder does not count and exactly one file
    // must have been written.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(window->currentFile(), path(written));
    // The title starts with the file name and the "[*]" marker that Qt shows only while the window
    // is modified.
    QVERIFY(title().startsWith(written + "[*]"));
    QVERIFY(!canvas->isModified());
    // No file of that name existed, so no replacement question may be asked.
    QVERIFY(prompts->confirmBoxes.isEmpty());
}

void TestEditorWindow::addedExtensionAsksBeforeReplacing()
{
    write("screen.tbs", "old\n");
    draw();

    prompts->fileNames << path("screen"); // the dialog saw no file of that name
    // Answering no to the replacement question keeps the old content and keeps the drawing
    // modified.
    prompts->confirmations << false;
    action("actionSave")->trigger();
    QCOMPARE(prompts->confirmBoxes.size(), 1);
    QVERIFY(prompts->confirmBoxes[0].text.contains("screen.tbs"));
    QCOMPARE(readAll(path("screen.tbs")), QByteArray("old\n"));
    QVERIFY(canvas->isModified());

    prompts->fileNames << path("screen");
    prompts->confirmations << true;
    action("actionSave")->trigger();
    // Once replacement is confirmed the file holds one number per line, 512 lines for the 512
    // screen bytes.
    QCOMPARE(readAll(path("screen.tbs")).count('\n'), 512);
    QVERIFY(!canvas->isModified());
}

void TestEditorWindow::foldersAreRememberedAcrossRuns()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir(dir->path()).mkpath("drawings"));
    draw();
    prompts->fileNames << path("drawings/first.tbs");
    action("actionSave_As")->trigger();
    // The first save of a run proposes Documents, because nothing is remembered yet.
    QCOMPARE(prompts->saveDialogs[0].path, QDir(documents).filePath("untitled.tbs"));

    action("actionOpen")->trigger(); // cancelled
    // After saving into "drawings", the cancelled open dialog proposes that folder.
    QCOMPARE(prompts->openDialogs.last().path, path("drawings"));

    // The next run starts where this one left off, while that folder exists.
    for (bool folderStillThere : {true, false}) {
        if (!folderStillThere)
            QVERIFY(QDir(path("drawings")).removeRecursively());
        auto nextPrompts = std::make_unique<ScriptedPrompts>();
        ScriptedPrompts *next = nextPrompts.get();
        // A second window on the same settings path stands in for the next start of the program,
        // with its own prompts recording what it proposes.
        MainWindow nextRun(std::move(nextPrompts));
        // No names are queued for the new window, so both its dialogs are cancelled and only their
        // proposed paths matter.
        QMetaObject::invokeMethod(nextRun.findChild<QAction *>("actionSave_As"), "trigger");
        QMetaObject::invokeMethod(nextRun.findChild<QAction *>("actionImport_Picture"), "trigger");
        // Once the folder is removed, both dialogs fall back to Documents.
        const QString expected = folderStillThere ? path("drawings") : documents;
        QCOMPARE(next->saveDialogs[0].path, QDir(expected).filePath("untitled.tbs"));
        QCOMPARE(next->openDialogs[0].path, expected);
    }
}

void TestEditorWindow::failedSaveSaysSoAndKeepsTheDrawing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("readOnlyFolder");

    QTest::newRow("folder missing") << "missing/screen.tbs" << false;
    // The folder of that name is made in every row before the save is tried.
    QTest::newRow("name is a folder") << "folder.tbs" << false;
    QTest::newRow("read-only folder, old file there") << "locked/screen.tbs" << true;
    // Where even an administrator cannot write: the kernel's own read-only files.
    QTest::newRow("read-only file system, old file there") << "/proc/config.gz" << false;
}

void TestEditorWindow::failedSaveSaysSoAndKeepsTheDrawing()
{
    QFETCH(QString, target);
    QFETCH(bool, readOnlyFolder);

    if (QDir::isAbsolutePath(target) && !QFileInfo::exists(target))
        QSKIP("no such read-only file here");
    const QString file = QDir::isAbsolutePath(target) ? target : path(target);
    // Created in every row; only the "name is a folder" row saves onto it.
    QVERIFY(QDir(dir->path()).mkpath("folder.tbs"));
    const QString folder = QFileInfo(file).absolutePath();
    if (readOnlyFolder) {
        QVERIFY(QDir(dir->path()).mkpath("locked"));
        write("locked/screen.tbs", "old\n");
        // Owner read and search, but no write, so creating or replacing a file in the folder
        // should fail.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QFile probe(folder + "/probe");
        // If the probe can still be written, as for an administrator, the case cannot fail a save
        // there; it restores write permission so the folder can be removed, then skips.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("this user can write into read-only folders");
        }
    }

    // For the missing-folder row this reads as empty, and it must still read empty after the
    // failed save.
    const QByteArray old = readAll(file);
    draw();
    prompts->fileNames << file;
    action("actionSave")->trigger();

    QCOMPARE(prompts->warnings.size(), 1);
    QCOMPARE(prompts->warnings[0].title, QStringLiteral("Save Failed"));
    // The warning shows the path with native separators, so the check uses the same form.
    QVERIFY(prompts->warnings[0].text.contains(QDir::toNativeSeparators(file)));
    QVERIFY(canvas->isModified());
    QVERIFY(window->isWindowModified());
    // The current file stays empty: a failed save does not adopt the target as the drawing's file.
    QVERIFY(window->currentFile().isEmpty());
    QCOMPARE(readAll(file), old);
    if (readOnlyFolder) {
        QCOMPARE(old, QByteArray("old\n"));
        // Write permission is given back so QTemporaryDir can delete the folder when the case
        // ends.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

void TestEditorWindow::filesThatAreNoBootScreenAreRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // null: the file does not exist
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("saying");

    // A seeded generator gives the same 2000 bytes of noise on every run.
    QByteArray binary(2000, Qt::Uninitialized);
    QRandomGenerator random(5);
    for (char &c : binary)
        c = char(random.bounded(256));
    QTest::newRow("binary") << binary << "Not a Boot Screen" << "is not a text file";
    QTest::newRow("empty") << QByteArray("") << "Not a Boot Screen" << "is empty";
    // 5 * 1024 * 1024 lines of "0\n" make 10 MiB, which the warning states as 10240 KiB.
    QTest::newRow("10 MB of lines") << QByteArray("0\n").repeated(5 * 1024 * 1024) << "Not a Boot Screen"
                                    << "10240 KiB";
    QTest::newRow("missing") << QByteArray() << "Open Failed" << "could not be opened";
}

void TestEditorWindow::filesThatAreNoBootScreenAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, saying);

    // A full random pattern makes sure any change the refused open might make to the canvas would
    // show.
    drawPattern(3);
    const Seen before = seen();
    const QString file = content.isNull() ? path("bad.tbs") : write("bad.tbs", content);

    // openFile returns false for each refused file.
    QVERIFY(!window->openFile(file));
    QCOMPARE(prompts->warnings.size(), 1);
    QCOMPARE(prompts->warnings[0].title, title);
    QVERIFY2(prompts->warnings[0].text.contains(saying), qPrintable(prompts->warnings[0].text));
    // These files are refused outright, without the question asked for incomplete files.
    QVERIFY(prompts->confirmBoxes.isEmpty());
    QVERIFY(seen() == before);
    QVERIFY(window->currentFile().isEmpty());
}

void TestEditorWindow::incompleteFilesOpenOnlyAfterAWarning_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("saying");
    QTest::addColumn<int>("firstKept"); // entries from here on keep the picture shown

    const QByteArray fives = QByteArray("5\n").repeated(512);
    // 100 lines of 5: bytes 0 to 99 take the file's values and bytes 100 to 511 keep the picture
    // shown before.
    QTest::newRow("too few lines") << QByteArray("5\n").repeated(100) << "It has 100 lines" << 100;
    // 512 lines of 5 followed by 88 lines of 9 make 600 lines; all 512 bytes come from the first
    // 512 lines.
    QTest::newRow("too many lines") << fives + QByteArray("9\n").repeated(88) << "It has 600 lines" << 512;
    // The 512th line is too long, so bytes 0 to 510 become 5 and byte 511 keeps its old value.
    QTest::newRow("a line too long") << QByteArray("5\n").repeated(511) + "1000\n"
                                     << "line 512" << 511;
    QTest::newRow("a value over 255") << QByteArray("300\n") + QByteArray("5\n").repeated(511)
                                      << "no number from 0 to 255: line 1" << 512;
}

void TestEditorWindow::incompleteFilesOpenOnlyAfterAWarning()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, saying);
    QFETCH(int, firstKept);

    drawPattern(4);
    // The bytes shown before opening, used below as the expected value for every byte the file
    // does not replace.
    const QByteArray shown = canvas->screenBytes();
    const Seen before = seen();
    const QString file = write("odd.tbs", content);

    // Answering no to the warning must leave everything exactly as it was.
    prompts->confirmations << false;
    QVERIFY(!window->openFile(file));
    QCOMPARE(prompts->confirmBoxes.size(), 1);
    QVERIFY2(prompts->confirmBoxes[0].text.contains(saying), qPrintable(prompts->confirmBoxes[0].text));
    QVERIFY(seen() == before);

    prompts->confirmations << true;
    QVERIFY(window->openFile(file));
    const QByteArray opened = canvas->screenBytes();
    for (int k = 0; k < 512; ++k) {
        // With firstKept 511, byte 511 keeps its old value while byte 0 becomes 5; in the
        // value-over-255 row byte 0 becomes 300 & 0xFF = 44.
        const int expected = k >= firstKept ? quint8(shown[k]) : k == 0 && content.startsWith("300") ? 300 & 0xFF : 5;
        QCOMPARE(int(quint8(opened[k])), expected);
    }
    // After an accepted open the canvas counts as unmodified and takes the file as its current
    // file.
    QVERIFY(!canvas->isModified());
    QCOMPARE(window->currentFile(), file);
    // Only a confirmation was shown; no warning appears.
    QVERIFY(prompts->warnings.isEmpty());
}

void TestEditorWindow::titleFollowsFileAndChanges()
{
    const QString untitled = QStringLiteral("untitled[*] - Tessary Boot Screen Editor");
    QCOMPARE(title(), untitled);
    QVERIFY(!window->isWindowModified());

    draw();
    QVERIFY(window->isWindowModified());

    prompts->fileNames << path("first.tbs");
    action("actionSave")->trigger();
    QCOMPARE(title(), QStringLiteral("first.tbs[*] - Tessary Boot Screen Editor"));
    QVERIFY(!window->isWindowModified());

    action("actionUndo")->trigger(); // back before the save: changed again
    QVERIFY(window->isWindowModified());
    action("actionRedo")->trigger(); // what was saved
    QVERIFY(!window->isWindowModified());

    // Inverting marks the canvas modified, so New asks first, and Discard lets it reset the canvas
    // and the title.
    action("actionInvert_Screen")->trigger();
    prompts->saveChoices << SaveChoice::Discard;
    action("actionNew")->trigger();
    QCOMPARE(title(), untitled);
    QVERIFY(!window->isWindowModified());
    QCOMPARE(litCellCount(*canvas), 0);

    // Reopening the saved file brings back its one lit cell and the file's title.
    QVERIFY(window->openFile(path("first.tbs")));
    QCOMPARE(title(), QStringLiteral("first.tbs[*] - Tessary Boot Screen Editor"));
    QVERIFY(!window->isWindowModified());
    QCOMPARE(litCells(*canvas), QList{QPoint(0, 0)});
}

void TestEditorWindow::saveWritesTheCurrentFileSaveAsAsks()
{
    draw();
    prompts->fileNames << path("one.tbs");
    action("actionSave")->trigger();
    QCOMPARE(prompts->saveDialogs.size(), 1);

    action("actionFill_Screen")->trigger();
    action("actionSave")->trigger(); // no dialog: into one.tbs
    QCOMPARE(prompts->saveDialogs.size(), 1);
    // The file holds "255" on each line, that is, every cell lit after Fill.
    QCOMPARE(readAll(path("one.tbs")), QByteArray("255\n").repeated(512));

    action("actionClear_Screen")->trigger();
    prompts->fileNames << path("two.tbs");
    action("actionSave_As")->trigger();
    QCOMPARE(prompts->saveDialogs.size(), 2);
    // Save As proposes the current file as its starting name.
    QCOMPARE(prompts->saveDialogs[1].path, path("one.tbs"));
    QCOMPARE(readAll(path("two.tbs")), QByteArray("0\n").repeated(512));
    // Save As wrote into two.tbs and left one.tbs as it was.
    QCOMPARE(readAll(path("one.tbs")), QByteArray("255\n").repeated(512));
    QCOMPARE(window->currentFile(), path("two.tbs"));

    // The unsaved-changes question saves into the current file too.
    draw();
    prompts->saveChoices << SaveChoice::Save;
    QVERIFY(window->close());
    // Choosing Save in the close question writes into two.tbs without opening a dialog.
    QCOMPARE(prompts->saveDialogs.size(), 2);
    QCOMPARE(readAll(path("two.tbs")).split('\n')[384], QByteArray("128")); // cell (0, 0): byte 384, bit 7
}

void TestEditorWindow::undoAndRedoGiveBackExactPictures_data()
{
    QTest::addColumn<QString>("edit");
    // One row per kind of edit; the names beginning with "action" are triggered directly by object
    // name.
    for (const char *edit : {"stroke", "right-button stroke", "actionFill_Screen", "actionClear_Screen",
                             "actionInvert_Screen", "open", "import picture", "actionNew"})
        QTest::newRow(edit) << QString::fromLatin1(edit);
}

void TestEditorWindow::undoAndRedoGiveBackExactPictures()
{
    QFETCH(QString, edit);

    drawPattern(11);
    action("actionInvert_Screen")->trigger(); // the backdrop is lit as well
    const QImage pictureBefore = canvas->canvasImage();
    const CanvasState before = canvas->state();
    // The undo count before the edit, to check that each edit adds exactly one step.
    const int steps = window->history()->count();

    if (edit == "stroke" || edit == "right-button stroke") {
        // A diagonal from corner to corner of the grid, drawn with either mouse button.
        stroke(QPoint(0, 0), QPoint(159, 639), edit == "stroke" ? Qt::LeftButton : Qt::RightButton);
    } else if (edit == "open") {
        QVERIFY(window->openFile(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")));
    } else if (edit == "import picture") {
        // A 128 x 32 picture whose left half is white, so the import visibly changes the canvas.
        QImage picture(128, 32, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter(&picture).fillRect(0, 0, 64, 32, Qt::white);
        prompts->fileNames << savePicture("half.png", picture);
        prompts->conversions << ScreenPicture::Conversion{};
        action("actionImport_Picture")->trigger();
    } else {
        // New asks because the canvas is modified and Discard lets it go on; for the other actions
        // this queued answer stays unused.
        prompts->saveChoices << SaveChoice::Discard;
        action(qPrintable(edit))->trigger();
    }
    const CanvasState after = canvas->state();
    QVERIFY(after != before);
    // Open, import and New each add exactly one undo step, like a stroke.
    QCOMPARE(window->history()->count(), steps + 1);

    action("actionUndo")->trigger();
    QCOMPARE(canvas->state(), before);
    QCOMPARE(canvas->canvasImage(), pictureBefore);
    // Undo brings back the patterned canvas, which is still unsaved and so modified.
    QVERIFY(canvas->isModified());
    action("actionRedo")->trigger();
    QCOMPARE(canvas->state(), after);
}

void TestEditorWindow::manyStepsUndoBackToTheStart()
{
    const CanvasState start = canvas->state();
    QList<CanvasState> states;
    for (int step = 0; step < 150; ++step) {
        // Each step draws a short line further down: step 149 reaches y 596 to 598, still inside
        // the 640 pixel rows.
        stroke(QPoint(step % 32 * 5, step * 4), QPoint(159 - step % 32 * 5, step * 4 + 2));
        states << canvas->state();
    }
    // All 150 strokes stay on the history, none dropped by a step limit.
    QCOMPARE(window->history()->count(), 150);

    // Walking back, each state must match the one recorded right after that stroke before undoing
    // it.
    for (int step = 149; step >= 0; --step) {
        QCOMPARE(canvas->state(), states[step]);
        action("actionUndo")->trigger();
    }
    QCOMPARE(canvas->state(), start);
    QVERIFY(!canvas->isModified()); // back where the window started
    // With every step undone, Undo is disabled.
    QVERIFY(!action("actionUndo")->isEnabled());

    for (int step = 0; step < 150; ++step)
        action("actionRedo")->trigger();
    QCOMPARE(canvas->state(), states.last());
}

void TestEditorWindow::standardShortcutsAndToolBar_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QKeySequence::StandardKey>("key");

    QTest::newRow("new") << "actionNew" << QKeySequence::New;
    QTest::newRow("open") << "actionOpen" << QKeySequence::Open;
    QTest::newRow("save") << "actionSave" << QKeySequence::Save;
    QTest::newRow("save as") << "actionSave_As" << QKeySequence::SaveAs;
    QTest::newRow("undo") << "actionUndo" << QKeySequence::Undo;
    QTest::newRow("redo") << "actionRedo" << QKeySequence::Redo;
    QTest::newRow("zoom in") << "actionZoom_In" << QKeySequence::ZoomIn;
    // Normal Size takes the platform's Zoom Out key.
    QTest::newRow("zoom out") << "actionNormal_Size" << QKeySequence::ZoomOut;
    QTest::newRow("quit") << "actionExit" << QKeySequence::Quit;
}

void TestEditorWindow::standardShortcutsAndToolBar()
{
    QFETCH(QString, actionName);
    QFETCH(QKeySequence::StandardKey, key);

    QAction *found = action(qPrintable(actionName));
    const QList<QKeySequence> standard = QKeySequence::keyBindings(key);
    // Some platforms bind no key to a standard action, and the case is skipped there.
    if (standard.isEmpty())
        QSKIP("this platform has no such standard key");
    // Only the first standard binding has to be among the action's shortcuts.
    QVERIFY(found->shortcuts().contains(standard.first()));
    // Normal Size also takes Ctrl+0, checked on every row.
    QVERIFY(action("actionNormal_Size")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_0)));

    const QList<QAction *> onToolBar = window->findChild<QToolBar *>("mainToolBar")->actions();
    for (const char *common : {"actionNew", "actionOpen", "actionSave", "actionUndo", "actionRedo",
                               "actionZoom_In", "actionNormal_Size"})
        QVERIFY2(onToolBar.contains(action(common)), common);
}

void TestEditorWindow::menuHeadingsShowInFull()
{
    for (QAction *menuAction : window->menuBar()->actions()) {
        QMenu *menu = menuAction->menu();
        // Polishing applies the style first, so the font and geometry measured below are the ones
        // a person sees.
        menu->ensurePolished();
        const QFontMetrics metrics(menu->font());
        QAction *previous = nullptr;
        for (QAction *entry : menu->actions()) {
            if (entry->isSeparator() && !entry->text().isEmpty()) {
                // A heading's entry must be more than 8 pixels wider than its text, so the text is
                // not cut off.
                QVERIFY2(menu->actionGeometry(entry).width() > metrics.horizontalAdvance(entry->text()) + 8,
                         qPrintable(entry->text()));
                // A heading right after another separator would label nothing.
                QVERIFY(previous == nullptr || !previous->isSeparator()); // no heading without entries
            }
            previous = entry;
        }
        // A menu must have entries and must not end in a separator.
        QVERIFY(previous && !previous->isSeparator());
    }
}

void TestEditorWindow::windowCanGrowAndCanvasFitsItsScale_data()
{
    QTest::addColumn<bool>("screenOrientation");
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<QSize>("canvasSize");
    QTest::addColumn<Qt::DockWidgetArea>("previewArea");
    QTest::addColumn<bool>("fitsAcross"); // at the window's default size
    QTest::addColumn<bool>("fitsDown");

    // 32 x 128 cells of 5 pixels, times the scale, and the closing grid line.
    QTest::newRow("grid") << false << false << QSize(161, 641) << Qt::RightDockWidgetArea << true << true;
    QTest::newRow("grid zoomed") << false << true << QSize(481, 1921) << Qt::RightDockWidgetArea << false << false;
    QTest::newRow("display") << true << false << QSize(641, 161) << Qt::BottomDockWidgetArea << true << true;
    // 481 pixels tall fits the window's height, while 1921 pixels across does not fit its width.
    QTest::newRow("display zoomed") << true << true << QSize(1921, 481) << Qt::BottomDockWidgetArea << false << true;
}

void TestEditorWindow::windowCanGrowAndCanvasFitsItsScale()
{
    QFETCH(bool, screenOrientation);
    QFETCH(bool, zoomed);
    QFETCH(QSize, canvasSize);
    QFETCH(Qt::DockWidgetArea, previewArea);
    QFETCH(bool, fitsAcross);
    QFETCH(bool, fitsDown);

    // The window has no maximum size, so a person can enlarge it.
    QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(window->size(), MainWindow::DefaultSize);
    // The title text uses less than half of the default width.
    QVERIFY(window->fontMetrics().horizontalAdvance(title()) < window->width() / 2);

    // setChecked emits the toggle, so the canvas and the preview dock follow as if a person had
    // clicked.
    action("actionDraw_In_Screen_Orientation")->setChecked(screenOrientation);
    // The unzoomed rows zoom in and back out, so the canvas must also shrink back to its normal
    // size.
    action("actionZoom_In")->trigger();
    if (!zoomed)
        action("actionNormal_Size")->trigger();
    QCOMPARE(canvas->size(), canvasSize);
    QCOMPARE(canvas->inScreenOrientation(), screenOrientation);
    // The preview sits on the right beside the tall grid and below the wide display.
    QCOMPARE(window->dockWidgetArea(window->findChild<QDockWidget *>("previewDock")), previewArea);

    // The grid shows whole where it fits, and the scroll bars reach all of it where it does not.
    auto *scrollArea = window->findChild<QScrollArea *>("scrollArea");
    QWidget *viewport = scrollArea->viewport();
    QScrollBar *across = scrollArea->horizontalScrollBar();
    QScrollBar *down = scrollArea->verticalScrollBar();
    // The window lays itself out again for the moved preview once its events are served.
    QTRY_COMPARE(viewport->width() >= canvasSize.width(), fitsAcross);
    QTRY_COMPARE(viewport->height() >= canvasSize.height(), fitsDown);
    // The bottom-right pixel of the canvas, scrolled into view in the second pass.
    const QPoint lastPixel(canvasSize.width() - 1, canvasSize.height() - 1);
    // Pass 0 scrolls to the start and checks pixel (0, 0); pass 1 scrolls to both maxima and
    // checks the last pixel.
    for (int end : {0, 1}) {
        across->setValue(end * across->maximum());
        down->setValue(end * down->maximum());
        QVERIFY(viewport->rect().contains(canvas->mapTo(viewport, end * lastPixel)));
    }

    // The canvas ends with the grid's closing line, in the frame colour of the cells beside it:
    // no strip of the image around the cells shows.
    for (const char *operation : {"actionClear_Screen", "actionFill_Screen"}) {
        action(operation)->trigger();
        // The frame is black around lit cells after Fill and white around dark cells after Clear.
        const QColor frame = QByteArray(operation) == "actionFill_Screen" ? Qt::black : Qt::white;
        // Grabbing renders the widget as shown, so the captured image has exactly the canvas size.
        const QImage painted = canvas->grab().toImage();
        QCOMPARE(painted.size(), canvasSize);
        // The bottom row and the right column are the closing grid line.
        for (int x = 0; x < canvasSize.width(); ++x)
            QVERIFY2(painted.pixelColor(x, canvasSize.height() - 1) == frame, qPrintable(QString("%1 at x %2").arg(operation).arg(x)));
        for (int y = 0; y < canvasSize.height(); ++y)
            QVERIFY2(painted.pixelColor(canvasSize.width() - 1, y) == frame, qPrintable(QString("%1 at y %2").arg(operation).arg(y)));
    }
}

void TestEditorWindow::drawingOptionsShowTheirState()
{
    QAction *orientation = action("actionDraw_In_Screen_Orientation");
    QAction *flip = action("actionFlip_180");
    auto *dock = window->findChild<QDockWidget *>("previewDock");
    for (QAction *option : {orientation, flip}) {
        QVERIFY(option->isCheckable());
        // Each option has a check box named after its action with "CheckBox" appended.
        auto *box = window->findChild<QCheckBox *>(option->objectName() + "CheckBox");
        QVERIFY2(box, qPrintable(option->objectName()));
        QCOMPARE(box->text(), option->text().remove('&')); // no second owner of the menus' Alt keys
        QVERIFY(!box->isChecked());
        // The action and the box follow each other both ways.
        option->setChecked(true);
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!option->isChecked());
    }
    // Clicking the box turns on screen orientation, and the preview moves below the now wide
    // canvas.
    window->findChild<QCheckBox *>("actionDraw_In_Screen_OrientationCheckBox")->click();
    QVERIFY(canvas->inScreenOrientation());
    QCOMPARE(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);

    // Where the person put the preview stays, as long as the grid keeps its room there.
    orientation->setChecked(false);
    // Left beside the tall grid does not leave the wide display enough room, so it moves to the
    // bottom.
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    orientation->setChecked(true);
    QCOMPARE(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    // Top above the tall grid is moved to the right when the grid orientation comes back.
    window->addDockWidget(Qt::TopDockWidgetArea, dock);
    orientation->setChecked(false);
    QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    // A floating preview stays floating when the orientation changes.
    dock->setFloating(true);
    orientation->setChecked(true);
    QVERIFY(dock->isFloating());
}

void TestEditorWindow::previewShowsTheDisplayWhileDrawing()
{
    // Previews at scale 1 and scale 4 of the 128 x 32 display.
    ScreenPreview *actual = window->preview(1);
    ScreenPreview *enlarged = window->preview(4);
    // The size hints exceed the scaled display by 2 pixels, one on each side.
    QCOMPARE(actual->sizeHint() - QSize(2, 2), QSize(128, 32));
    QCOMPARE(enlarged->sizeHint() - QSize(2, 2), QSize(512, 128));

    // Cell (30, 2) shows at column 2, row 31 - 30 = 1; the previews follow the drag as it goes.
    press(canvas, QPoint(30 * 5 + 2, 2 * 5 + 2), Qt::LeftButton);
    QCOMPARE(actual->shownScreen().pixelColor(2, 1), QColor(Qt::white));
    // 1 border pixel, plus column 2 times 4, plus 2 to reach the middle of that enlarged pixel;
    // row 1 likewise.
    QCOMPARE(enlarged->grab().toImage().pixelColor(1 + 2 * 4 + 2, 1 + 1 * 4 + 2), QColor(Qt::white));
    moveTo(canvas, QPoint(30 * 5 + 2, 3 * 5 + 2), Qt::LeftButton);
    QCOMPARE(actual->shownScreen().pixelColor(3, 1), QColor(Qt::white));
    release(canvas, QPoint(30 * 5 + 2, 3 * 5 + 2), Qt::LeftButton);

    // Flipped by 180 degrees, display pixel (2, 1) shows at (127 - 2, 31 - 1) = (125, 30).
    action("actionFlip_180")->setChecked(true);
    QCOMPARE(actual->shownScreen().pixelColor(127 - 2, 31 - 1), QColor(Qt::white));
    QCOMPARE(actual->shownScreen().pixelColor(2, 1), QColor(Qt::black));
}

void TestEditorWindow::drawingInScreenOrientationKeepsTheFileFormat()
{
    action("actionDraw_In_Screen_Orientation")->setChecked(true);
    // Display column 5, row 9: byte 128 * (9 / 8) + 5 = 133, bit 1.
    press(canvas, QPoint(5 * 5 + 2, 9 * 5 + 2), Qt::LeftButton);
    release(canvas, QPoint(5 * 5 + 2, 9 * 5 + 2), Qt::LeftButton);
    // Reported in grid cells: display row 9 and column 5 are cell (31 - 9, 5) = (22, 5).
    QCOMPARE(litCells(*canvas), QList{QPoint(31 - 9, 5)});

    prompts->fileNames << path("turned.tbs");
    action("actionSave")->trigger();
    const QList<QByteArray> lines = readAll(path("turned.tbs")).split('\n');
    for (int k = 0; k < 512; ++k)
        QCOMPARE(lines[k], QByteArray(k == 133 ? "2" : "0"));
}

void TestEditorWindow::importPictureGivesKnownBytes_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("firstLitColumn");
    QTest::addColumn<int>("lastLitColumn");

    // A 256 x 64 picture, the left half white and the right half mid gray (150).
    QTest::newRow("png") << "png" << false << 127 << 0 << 127;
    // A threshold above 150 leaves only the white half lit.
    QTest::newRow("png, threshold above the gray") << "png" << false << 160 << 0 << 63;
    // Flipped mounting puts the white half on columns 64 to 127.
    QTest::newRow("bmp, flipped") << "bmp" << true << 160 << 64 << 127;
    QTest::newRow("jpeg") << "jpg" << false << 200 << 0 << 63;
}

void TestEditorWindow::importPictureGivesKnownBytes()
{
    QFETCH(QString, format);
    QFETCH(bool, flipped);
    QFETCH(int, threshold);
    QFETCH(int, firstLitColumn);
    QFETCH(int, lastLitColumn);

    QImage picture(256, 64, QImage::Format_RGB32);
    picture.fill(QColor(150, 150, 150));
    QPainter(&picture).fillRect(0, 0, 128, 64, Qt::white);
    action("actionFlip_180")->setChecked(flipped);
    prompts->fileNames << savePicture("picture." + format, picture);
    // The queued conversion answers the import question with the chosen threshold.
    prompts->conversions << ScreenPicture::Conversion{threshold};
    action("actionImport_Picture")->trigger();

    QVERIFY(prompts->warnings.isEmpty());
    QCOMPARE(prompts->offeredConversions.size(), 1);
    // The offered conversion starts from the current flip setting.
    QCOMPARE(prompts->offeredConversions[0].mounting,
             flipped ? BootScreen::Mounting::Flipped : BootScreen::Mounting::Upright);
    const QByteArray bytes = canvas->screenBytes();
    for (int k = 0; k < 512; ++k) {
        // Each byte's index modulo 128 gives its column, so k = 200 is column 72; every row of a
        // column is the same here, so each byte is 0xFF or 0.
        const int column = k % 128;
        QCOMPARE(quint8(bytes[k]), quint8(column >= firstLitColumn && column <= lastLitColumn ? 0xFF : 0));
    }
    QVERIFY(canvas->isModified());

    // The next import offers the threshold chosen this time.
    prompts->fileNames << path("picture." + format);
    // No conversion is queued for this import, but its offer is still recorded, starting at the
    // threshold chosen before.
    action("actionImport_Picture")->trigger();
    QCOMPARE(prompts->offeredConversions[1].threshold, threshold);
}

void TestEditorWindow::badPicturesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no such file
    QTest::addColumn<QString>("saying");

    // 56 million pixels in a few KiB: a small file is no proof of a small picture.
    QImage huge(8000, 7000, QImage::Format_Mono);
    huge.fill(0);
    QByteArray hugePng;
    QBuffer buffer(&hugePng);
    buffer.open(QIODevice::WriteOnly);
    // An all-zero one-bit picture compresses to a few KiB as PNG.
    huge.save(&buffer, "PNG");

    QTest::newRow("empty") << QByteArray("") << "is empty";
    QTest::newRow("text named .png") << QByteArray("this is no picture\n") << "could not be read";
    // Only the first ten bytes of a PNG file.
    QTest::newRow("truncated png") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "could not be read";
    // 8000 x 7000 = 56 million pixels, refused by size in the warning text.
    QTest::newRow("8000 x 7000 pixels") << hugePng << "8000 × 7000 pixels, too large";
    QTest::newRow("missing") << QByteArray() << "could not be read";
}

void TestEditorWindow::badPicturesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, saying);

    drawPattern(8);
    const Seen before = seen();
    // A null content means no file is written, so the import tries a path that does not exist.
    prompts->fileNames << (content.isNull() ? path("none.png") : write("bad.png", content));
    prompts->conversions << ScreenPicture::Conversion{};
    action("actionImport_Picture")->trigger();

    QCOMPARE(prompts->warnings.size(), 1);
    QCOMPARE(prompts->warnings[0].title, QStringLiteral("Import Failed"));
    QVERIFY2(prompts->warnings[0].text.contains(saying), qPrintable(prompts->warnings[0].text));
    // Each bad picture is refused before any conversion is offered.
    QVERIFY(prompts->offeredConversions.isEmpty());
    QVERIFY(seen() == before);
}

void TestEditorWindow::exportThenImportGivesTheSameBytes_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("flipped");
    QTest::newRow("1:1") << 1 << false;
    QTest::newRow("3:1") << 3 << false;
    QTest::newRow("1:1 flipped") << 1 << true;
    QTest::newRow("16:1 flipped") << 16 << true;
}

void TestEditorWindow::exportThenImportGivesTheSameBytes()
{
    QFETCH(int, scale);
    QFETCH(bool, flipped);

    action("actionFlip_180")->setChecked(flipped);
    drawPattern(21);
    const QByteArray drawn = canvas->screenBytes();

    // The export scale multiplies each display pixel, so 16 gives a 2048 x 512 picture.
    prompts->exportScales << scale;
    prompts->fileNames << path("screen"); // the extension is added
    action("actionExport_Picture")->trigger();
    QVERIFY(prompts->warnings.isEmpty());
    QCOMPARE(prompts->saveDialogs[0].caption, QStringLiteral("Export Picture"));
    const QImage exported(path("screen.png"));
    // The exported picture is the 128 x 32 display times the chosen scale.
    QCOMPARE(exported.size(), QSize(128, 32) * scale);

    // Clearing first means equal bytes can only come from the import.
    action("actionClear_Screen")->trigger();
    prompts->fileNames << path("screen.png");
    prompts->conversions << ScreenPicture::Conversion{};
    action("actionImport_Picture")->trigger();
    // Byte for byte equal, with flipping applied the same way on export and on import.
    QCOMPARE(canvas->screenBytes(), drawn);
}

// Creates the application object and runs every private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(TestEditorWindow)
#include "tst_editorwindow.moc"
