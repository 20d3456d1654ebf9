#pragma once

// The boot screen as a picture: pictures of any size made into the 512 screen bytes, and the
// bytes drawn as the display shows them. Widget-free (Qt Gui only).

#include "screenorientation.h"

#include <QByteArray>
#include <QImage>

namespace ScreenPicture {

enum class Dither { None, Ordered, ErrorDiffusion };

struct Conversion {
    // A pixel lights when its brightness (0 to 255) is above this.
    int threshold = 127;
    Dither dither = Dither::None;
    bool invert = false;
    // Which way up the picture lands on the display.
    BootScreen::Mounting mounting = BootScreen::Mounting::Upright;

    friend bool operator==(const Conversion &, const Conversion &) = default;
};

// The picture scaled to fit the display with its proportions kept, centred between dark
// bars, as brightness (Format_Grayscale8, 128 x 32). Transparent parts count as dark;
// `invert` turns the picture's brightness around but leaves the bars dark.
QImage fitToScreen(const QImage &picture, bool invert = false);

// Which display pixels light: a 128 x 32 brightness image made one bit by the threshold and
// the dither. True at index row * 128 + column.
QList<bool> litPixels(const QImage &screenBrightness, int threshold, Dither dither);

// The screen bytes (512) for a picture of any size.
QByteArray toScreenBytes(const QImage &picture, const Conversion &conversion);

// The display as it shows the bytes: 128 x 32, lit pixels white on black, one bit deep.
QImage toScreenImage(const QByteArray &screenBytes,
                     BootScreen::Mounting mounting = BootScreen::Mounting::Upright);

} // namespace ScreenPicture
