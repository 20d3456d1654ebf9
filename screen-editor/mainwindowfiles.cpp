// The window's boot screen files: new, open, save, save as and the unsaved-changes guard.
#include "mainwindow.h"

#include "openproblems.h"

#include <QDir>
#include <QFileInfo>
#include <QUndoStack>

// Clearing goes through restore and recordChange like any edit, so New can be undone: the screen
// becomes ByteCount zero bytes with the backdrop off.
void MainWindow::newScreen()
{
    if (!maybeSave())
        return;
    // Taken before the change so that recordChange can put the old picture on the undo stack.
    const CanvasState before = canvas->state();
    canvas->restore({QByteArray(BootScreen::ByteCount, '\0'), false});
    canvas->setPixelData({});
    recordChange(before, tr("New"));
    // Marked clean after the push: with the clean mark set first, pushing would move the stack
    // past it and New would count as an unsaved change.
    undoStack->setClean();
    canvas->setModified(false);
    // With no path, the next Save asks for a name through exportHexFile, just as Save As does.
    currentFilePath.clear();
    updateTitle();
}

void MainWindow::exportHex()
{
    // Save writes over the current file without a dialog; only a screen that has never been saved
    // or opened gets asked for a name.
    if (currentFilePath.isEmpty())
        exportHexFile("tbs");
    else
        saveTo(currentFilePath);
}

void MainWindow::saveAs()
{
    exportHexFile("tbs");
}

// Example: "logo" or "logo." with suffix "tbs" both give "logo.tbs", while "logo.bin" comes back
// unchanged because it already has a suffix.
QString MainWindow::nameWithSuffix(const QString &typed, const QString &suffix)
{
    if (!QFileInfo(typed).suffix().isEmpty())
        return typed;
    const QString name = typed + (typed.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."))
                         + suffix;
    // The dialog asked about replacing the name as typed, not this one.
    if (QFileInfo::exists(name)
        && !prompts->confirm(this, tr("Replace File"),
                             tr("\"%1\" already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(name).fileName()),
                             tr("&Replace")))
        return {};
    return name;
}

// False when the dialog is cancelled, a replacement is refused or the write fails, and maybeSave
// passes that on as a cancel.
bool MainWindow::exportHexFile(const QByteArray &fileFormat)
{
    const QString format = QString::fromLatin1(fileFormat);
    const QString proposedPath = currentFilePath.isEmpty()
                                     ? QDir(settings.startFolder()).filePath(tr("untitled.") + format)
                                     : currentFilePath;
    // For "tbs" this reads "TBS Files (*.tbs);;All Files (*)".
    const QString filter = tr("%1 Files (*.%2);;All Files (*)").arg(format.toUpper(), format);

    const QString typed = prompts->saveFileName(this, tr("Save File As"), proposedPath, filter);
    if (typed.isEmpty())
        return false;
    const QString fileName = nameWithSuffix(typed, format);
    if (fileName.isEmpty())
        return false;
    return saveTo(fileName);
}

// On failure nothing in the window changes: the history stays unclean, the path stays as it was
// and the drawing still counts as unsaved.
bool MainWindow::saveTo(const QString &fileName)
{
    if (!canvas->exportHexImage(fileName)) {
        prompts->warn(this, tr("Save Failed"),
                      tr("The boot screen could not be saved as \"%1\":\n%2\n"
                         "Your drawing is kept and still unsaved.")
                          .arg(QDir::toNativeSeparators(fileName), canvas->saveError()));
        return false;
    }
    // Only after a successful write do the clean mark, the current path, the remembered folder and
    // the title change.
    undoStack->setClean();
    currentFilePath = fileName;
    settings.rememberFolderOf(fileName);
    updateTitle();
    return true;
}

void MainWindow::importHex()
{
    // The unsaved-changes question comes before the file dialog, so cancelling it means no dialog
    // is shown.
    if (!maybeSave())
        return;
    const QString fileName =
        prompts->openFileName(this, tr("Open File"), settings.startFolder(),
                              tr("Tessary Boot Screen File (*.tbs);;All Files (*)"));
    if (!fileName.isEmpty())
        openFile(fileName);
}

bool MainWindow::openFile(const QString &fileName)
{
    // Lines the file lacks or skips keep what the person sees now.
    BootScreen::Entries shown{};
    // The canvas must hold at least ByteCount bytes; each one is copied as an unsigned value into
    // the entries the reader starts from.
    const QByteArray bytes = canvas->screenBytes();
    for (int k = 0; k < BootScreen::ByteCount; ++k)
        shown[k] = quint8(bytes[k]);

    const BootScreen::Reading reading = BootScreen::readFile(fileName, shown);
    if (!reading.opened) {
        prompts->warn(this, tr("Open Failed"),
                      tr("\"%1\" could not be opened:\n%2\nYour drawing was left as it was.")
                          .arg(QDir::toNativeSeparators(fileName), reading.error));
        return false;
    }
    // Remembered as soon as the file opens, even if it is refused below, so the next dialog starts
    // in that folder.
    settings.rememberFolderOf(fileName);
    // A refusal only informs, because nothing usable is there; an incomplete file gets a choice in
    // the next step instead.
    if (const QString refusal = OpenProblems::refusal(reading.diagnosis, fileName);
        !refusal.isEmpty()) {
        prompts->warn(this, tr("Not a Boot Screen"), refusal);
        return false;
    }
    if (const QString warning = OpenProblems::warning(reading.diagnosis, fileName);
        !warning.isEmpty()
        && !prompts->confirm(this, tr("Incomplete Boot Screen"), warning, tr("&Open Anyway")))
        return false;

    // As with New, the load is one undo step and is then marked clean, so Undo brings back the
    // drawing from before the open.
    const CanvasState before = canvas->state();
    canvas->setPixelData(reading.entries);
    canvas->displayImportedHex();
    recordChange(before, tr("Open %1").arg(QFileInfo(fileName).fileName()));
    undoStack->setClean();
    canvas->setModified(false);
    currentFilePath = fileName;
    updateTitle();
    return true;
}

bool MainWindow::maybeSave()
{
    // True lets the caller go on and drop the drawing: nothing modified, Discard, or a save that
    // succeeded.
    if (!canvas->isModified())
        return true;
    const auto choice = prompts->askToSave(
        this, tr("Scribble"),
        tr("The image has been modified.\nDo you want to save your changes?"));
    switch (choice) {
    case EditorPrompts::SaveChoice::Save:
        // A cancelled or failed save also cancels what was about to discard the drawing.
        if (currentFilePath.isEmpty())
            return exportHexFile("tbs");
        return saveTo(currentFilePath);
    case EditorPrompts::SaveChoice::Discard:
        return true;
    case EditorPrompts::SaveChoice::Cancel:
        break;
    }
    return false;
}
