#pragma once

#include "screenorientation.h"

#include <QImage>
#include <QWidget>

#include <functional>

// The boot screen as the display shows it, each display pixel `scale` screen pixels square.
// It asks its source for the bytes only when it paints, so a stroke that changes many cells
// costs one sampling per repaint, not one per cell.
class ScreenPreview : public QWidget
{
    Q_OBJECT

public:
    using Source = std::function<QByteArray()>;

    explicit ScreenPreview(int scale, QWidget *parent = nullptr);

    void setSource(Source source);
    void setMounting(BootScreen::Mounting mounting);
    int scale() const { return pixelScale; }

    // The picture shown, one pixel per display pixel.
    QImage shownScreen();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    // The source's bytes changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int pixelScale;
    Source source;
    BootScreen::Mounting mounting = BootScreen::Mounting::Upright;
    QImage screen;
    bool stale = true;
};
