/*
 * Converts pictures into the display's packed bytes and back. toScreenBytes runs the pipeline:
 * fitToScreen scales and centres the picture on a black gray screen, inverting it if asked.
 * litPixels then decides each pixel by plain threshold, ordered dither or error diffusion. Finally
 * each lit pixel sets the one bit that bitOfScreenPixel gives for the mounting. toScreenImage
 * reverses only that last step, reading the bits into a black and white image.
 */
#include "screenpicture.h"

#include <QPainter>

#include <algorithm>

using namespace BootScreen;

namespace ScreenPicture {

namespace {

constexpr int PixelCount = ScreenWidth * ScreenHeight;

// The 8 x 8 ordered-dither matrix: every level 0 to 63 once, each step filling the largest gap.
constexpr int Bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Spreads the matrix's levels evenly around the threshold, from -126 to +126.
int orderedOffset(int x, int y)
{
    return 4 * Bayer[y % 8][x % 8] - 126;
}

// Flattens the gray screen into row-major ints at index y × ScreenWidth + x; pixels outside a
// smaller image stay 0. Ints leave room for diffused error to go below 0 or above 255.
QList<int> brightnessOf(const QImage &screenBrightness)
{
    const QImage gray = screenBrightness.convertToFormat(QImage::Format_Grayscale8);
    QList<int> values(PixelCount, 0);
    for (int y = 0; y < std::min(gray.height(), ScreenHeight); ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < std::min(gray.width(), ScreenWidth); ++x)
            values[y * ScreenWidth + x] = line[x];
    }
    return values;
}

void diffuseErrors(QList<int> &values, int threshold, QList<bool> &lit)
{
    // Neighbours past the left, right or bottom edge are dropped, so that share of the error is
    // lost. The division truncates toward zero: an error of -10 at 1/16 adds nothing.
    const auto spread = [&values](int x, int y, int error, int sixteenths) {
        if (x >= 0 && x < ScreenWidth && y < ScreenHeight)
            values[y * ScreenWidth + x] += error * sixteenths / 16;
    };
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const int value = values[y * ScreenWidth + x];
            // Strictly greater, so a value equal to the threshold stays dark.
            const bool on = value > threshold;
            lit[y * ScreenWidth + x] = on;
            // Example: a value of 200 with threshold 128 lights up and leaves an error of -55, of
            // which 7/16 (-24 after truncation) goes to the right.
            const int error = value - (on ? 255 : 0);
            // The weights 7, 3, 5 and 1 add up to 16, so away from the edges the whole error is
            // passed on.
            spread(x + 1, y, error, 7);
            spread(x - 1, y + 1, error, 3);
            spread(x, y + 1, error, 5);
            spread(x + 1, y + 1, error, 1);
        }
    }
}

} // namespace

QImage fitToScreen(const QImage &picture, bool invert)
{
    QImage screen(ScreenWidth, ScreenHeight, QImage::Format_Grayscale8);
    screen.fill(0);
    // A null picture gives an all-dark screen instead of failing.
    if (picture.isNull())
        return screen;

    // KeepAspectRatio fits the whole picture inside the screen; any uncovered band stays black
    // from the fill above.
    QImage scaled = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(ScreenWidth, ScreenHeight, Qt::KeepAspectRatio,
                                Qt::SmoothTransformation);
    // Premultiplied colours are the picture laid over black: transparency reads as dark.
    QImage gray(scaled.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < scaled.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(scaled.constScanLine(y));
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < scaled.width(); ++x) {
            const int level = qGray(in[x]);
            out[x] = uchar(invert ? 255 - level : level);
        }
    }
    QPainter painter(&screen);
    // Centred: a picture scaled 32 pixels narrower than the screen starts 16 pixels in, and the
    // odd pixel of an odd difference falls on the right.
    painter.drawImage(QPoint((ScreenWidth - gray.width()) / 2, (ScreenHeight - gray.height()) / 2),
                      gray);
    return screen;
}

QList<bool> litPixels(const QImage &screenBrightness, int threshold, Dither dither)
{
    QList<int> values = brightnessOf(screenBrightness);
    QList<bool> lit(PixelCount, false);
    switch (dither) {
    case Dither::None:
        for (int i = 0; i < PixelCount; ++i)
            lit[i] = values[i] > threshold;
        break;
    case Dither::Ordered:
        for (int i = 0; i < PixelCount; ++i)
            lit[i] = values[i] > threshold + orderedOffset(i % ScreenWidth, i / ScreenWidth);
        break;
    case Dither::ErrorDiffusion:
        diffuseErrors(values, threshold, lit);
        break;
    }
    return lit;
}

QByteArray toScreenBytes(const QImage &picture, const Conversion &conversion)
{
    const QList<bool> lit =
        litPixels(fitToScreen(picture, conversion.invert), conversion.threshold, conversion.dither);
    // Starts with every bit clear, so only lit pixels set bits; pixels that share a byte are
    // combined by OR.
    QByteArray bytes(ByteCount, '\0');
    for (int i = 0; i < PixelCount; ++i) {
        if (!lit[i])
            continue;
        const BitPosition position =
            bitOfScreenPixel(QPoint(i % ScreenWidth, i / ScreenWidth), conversion.mounting);
        bytes[position.byteIndex] = char(bytes[position.byteIndex] | (1 << position.bit));
    }
    return bytes;
}

QImage toScreenImage(const QByteArray &screenBytes, Mounting mounting)
{
    // Index 0 is black and 1 is white; the fill makes every pixel dark before the lit bits are
    // set.
    QImage screen(ScreenWidth, ScreenHeight, QImage::Format_Mono);
    screen.setColorCount(2);
    screen.setColor(0, qRgb(0, 0, 0));
    screen.setColor(1, qRgb(255, 255, 255));
    screen.fill(0);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const BitPosition position = bitOfScreenPixel(QPoint(x, y), mounting);
            // A bit past the end of a short byte array reads as dark instead of reading out of
            // range.
            if (position.byteIndex < screenBytes.size()
                && (quint8(screenBytes[position.byteIndex]) >> position.bit) & 1)
                screen.setPixel(x, y, 1);
        }
    }
    return screen;
}

} // namespace ScreenPicture
