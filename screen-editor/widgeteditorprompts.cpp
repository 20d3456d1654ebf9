/*
 * Answers the editor's prompts with Qt's modal dialogs: each method opens one, waits for the
 * person, and returns what was chosen, if anything. Cancelling comes back as Cancel, an empty file
 * name, false or an empty optional, so callers can tell a refusal from a choice.
 */
#include "widgeteditorprompts.h"

#include "pictureimportdialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

EditorPrompts::SaveChoice WidgetEditorPrompts::askToSave(QWidget *parent, const QString &title,
                                                         const QString &text)
{
    // No default button, so a stray Enter cannot throw the drawing away.
    const auto answer = QMessageBox::warning(
        parent, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
        QMessageBox::NoButton);
    switch (answer) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    // Cancel, and any other result from the box, counts as Cancel.
    default:
        return SaveChoice::Cancel;
    }
}

QString WidgetEditorPrompts::saveFileName(QWidget *parent, const QString &caption,
                                          const QString &proposedPath, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
}

QString WidgetEditorPrompts::openFileName(QWidget *parent, const QString &caption,
                                          const QString &startDirectory, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, startDirectory, filter);
}

void WidgetEditorPrompts::about(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::about(parent, title, text);
}

void WidgetEditorPrompts::warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

bool WidgetEditorPrompts::confirm(QWidget *parent, const QString &title, const QString &text,
                                  const QString &goAhead)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(goAhead, QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(QMessageBox::Cancel);
    // Enter picks Cancel. Only a click on the custom button counts as going ahead, so closing the
    // box any other way returns false.
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<ScreenPicture::Conversion>
WidgetEditorPrompts::choosePictureConversion(QWidget *parent, const QImage &picture,
                                             const ScreenPicture::Conversion &initial)
{
    PictureImportDialog dialog(picture, initial, parent);
    // Only an accepted dialog yields a conversion, read from the dialog after it closes.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.conversion();
}

std::optional<int> WidgetEditorPrompts::chooseExportScale(QWidget *parent, int initial, int maximum)
{
    bool ok = false;
    // The scale is held to 1 through maximum, in steps of 1; ok stays false when the person
    // cancels.
    const int scale = QInputDialog::getInt(
        parent, QObject::tr("Export Picture"),
        QObject::tr("Scale (1 exports the display's own 128 × 32 pixels):"), initial, 1, maximum,
        1, &ok);
    if (!ok)
        return std::nullopt;
    return scale;
}
