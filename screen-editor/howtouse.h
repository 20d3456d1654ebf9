#pragma once

#include <QDialog>

namespace Ui {
class howToUse;
}

// The help window: a fixed-size, non-modal dialog with the editor's help text.
class howToUse : public QDialog
{
    Q_OBJECT

public:
    explicit howToUse(QWidget *parent = nullptr);
    ~howToUse() override;

    static QString helpText();

private:
    Ui::howToUse *ui;
};
