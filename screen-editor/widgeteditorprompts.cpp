#include "widgeteditorprompts.h"

#include <QFileDialog>
#include <QMessageBox>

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
