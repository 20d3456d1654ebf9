/*
 * Help dialog that fills its text browser from the howto.html resource; if the resource cannot be
 * opened, the text stays empty.
 */
#include "howtouse.h"
#include "ui_howtouse.h"

#include <QFile>

howToUse::howToUse(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::howToUse)
{
    ui->setupUi(this);
    ui->textBrowser->setHtml(helpText());
}

howToUse::~howToUse()
{
    delete ui;
}

QString howToUse::helpText()
{
    QFile file(QStringLiteral(":/myResource/howto.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
