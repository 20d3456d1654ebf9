#pragma once

#include "screenorientation.h"

#include <QList>
#include <QWidget>

class QAction;
class QBoxLayout;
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
    // Qt::Vertical: previews above the options; Qt::Horizontal: options beside the previews.
    void setFlow(Qt::Orientation flow);

private:
    QBoxLayout *outer = nullptr;
    ScreenPreview *actualSize = nullptr;
    ScreenPreview *enlarged = nullptr;
};
