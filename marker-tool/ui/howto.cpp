#include "howto.h"
#include "ui_howto.h"

#include "dialogresources.h"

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
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void howto::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
