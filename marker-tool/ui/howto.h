#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class howto;
}

// The help window: a fixed-size, read-only view of the help document. Non-modal; the window
// makes a new one for every use.
class howto : public QDialog
{
    Q_OBJECT

public:
    explicit howto(QWidget *parent = nullptr);
    ~howto() override;

    // The help document as rich text.
    static QString helpDocument();

protected:
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::howto> ui;
};
