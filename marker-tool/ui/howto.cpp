/*
 * Shows the help document in a dialog, with the user guide's location filled in before display.
 */
#include "howto.h"
#include "ui_howto.h"

#include "dialogresources.h"
#include "userguide.h"

#include <QDir>
#include <QEvent>
#include <QFile>

howto::howto(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::howto>())
{
    loadDialogResources();
    ui->setupUi(this);
    ui->howToTextBox->setHtml(helpDocument());
}

howto::~howto() = default;

QString howto::helpDocument()
{
    loadDialogResources();
    QFile file(QStringLiteral(":/help/howto.html"));
    // If the resource cannot be opened, an empty string is returned and the dialog stays blank.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The guide where it is, or where it belongs when it is not installed.
    QString guide = UserGuide::path();
    if (guide.isEmpty())
        guide = UserGuide::expectedPath();
    // Every USER_GUIDE_PATH placeholder is replaced with the native-separator path, HTML-escaped
    // so that characters such as & or < in the path cannot break the markup.
    return QString::fromUtf8(file.readAll())
        .replace(QStringLiteral("USER_GUIDE_PATH"), QDir::toNativeSeparators(guide).toHtmlEscaped());
}

void howto::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
