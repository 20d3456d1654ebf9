#pragma once

#include "screenorientation.h"

#include <QList>
#include <QWidget>

class QAction;
class QGridLayout;
class QLabel;
class ScreenPreview;
class ScribbleArea;

// The screen as the marker shows it, at 1:1 and 4:1, beside check boxes for the drawing
// options. It stands in a column beside a tall grid and lies in a row below a wide one.
class PreviewPanel : public QWidget
{
    Q_OBJECT

public:
    // `options` are checkable actions; each gets a check box that follows it both ways.
    PreviewPanel(ScribbleArea *canvas, const QList<QAction *> &options, QWidget *parent = nullptr);

    ScreenPreview *preview(int scale) const;
    void setMounting(BootScreen::Mounting mounting);
    // Qt::Vertical: everything in one column. Qt::Horizontal: the enlarged preview beside
    // the actual size and the options, so the panel takes little height.
    void setFlow(Qt::Orientation flow);

private:
    QGridLayout *grid = nullptr;
    QLabel *actualSizeLabel = nullptr;
    ScreenPreview *actualSize = nullptr;
    QLabel *enlargedLabel = nullptr;
    ScreenPreview *enlarged = nullptr;
    QWidget *optionBoxes = nullptr;
};
