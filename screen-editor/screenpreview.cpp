/*
 * Shows the boot screen bytes as the display does, each display pixel scaled up inside a one-pixel
 * frame. Setting the source or mounting, or calling refresh, only marks the cached picture stale
 * and schedules a repaint, so the next paint fetches and converts the bytes once.
 */
#include "screenpreview.h"

#include "screenpicture.h"

#include <QPainter>

namespace {
constexpr int FrameWidth = 1;
}

ScreenPreview::ScreenPreview(int scale, QWidget *parent)
    : QWidget(parent)
    , pixelScale(scale)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScreenPreview::setSource(Source newSource)
{
    source = std::move(newSource);
    refresh();
}

void ScreenPreview::setMounting(BootScreen::Mounting newMounting)
{
    mounting = newMounting;
    refresh();
}

void ScreenPreview::refresh()
{
    stale = true;
    update();
}

QImage ScreenPreview::shownScreen()
{
    if (stale) {
        // Without a source, an empty QByteArray is converted.
        screen = ScreenPicture::toScreenImage(source ? source() : QByteArray(), mounting);
        stale = false;
    }
    return screen;
}

QSize ScreenPreview::sizeHint() const
{
    return QSize(BootScreen::ScreenWidth, BootScreen::ScreenHeight) * pixelScale
           + QSize(2 * FrameWidth, 2 * FrameWidth);
}

void ScreenPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    // The Mid fill left showing around this target is the one-pixel frame.
    const QRect target(QPoint(FrameWidth, FrameWidth),
                       QSize(BootScreen::ScreenWidth, BootScreen::ScreenHeight) * pixelScale);
    // No smoothing: each display pixel stays a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, shownScreen());
}
