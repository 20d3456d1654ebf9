#pragma once

#include "bootscreenformat.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

// The drawing surface: the boot screen as 32 x 128 cells of 5 x 5 image pixels (a
// one-pixel grid line and a 4 x 4 interior), shown at scale 1 or 3. Left button lights
// cells, right button darkens them.
class ScribbleArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CellPitch = 5;
    static constexpr int ZoomFactor = 3;
    static constexpr QSize ImageSize{510, 2022};

    explicit ScribbleArea(QWidget *parent = nullptr);

    bool isModified() const { return modified; }
    bool isScribbling() const { return scribbling; }
    bool isZoomed() const { return zoomed; }
    const QImage &canvasImage() const { return image; }
    const BootScreen::Entries &currentPixelData() const { return pixelData; }

    // Whether cell (X, Y) is lit, read at its sampling point.
    bool isCellOn(int cellX, int cellY) const;

    void squareToDraw(const QPoint &cellOrigin, bool on);
    void resizeImage(QImage *image, const QSize &newSize);

    void getPixelData();
    bool exportHexImage(const QString &fileName);
    bool importHexImage(const QString &fileName);
    void displayImportedHex();

public slots:
    void invertImage();
    void clearImage();
    void fillImage();
    void zoomIn();
    void normalSize();
    void scrollBarMoved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Cell origin under a widget position. Only the upper bounds are tested: an origin
    // left of or above the image paints nothing and only marks the picture modified.
    QPoint cellOriginAt(QPoint position) const;
    static bool isInsideCellArea(QPoint cellOrigin);
    void paintCellInterior(QPoint cellOrigin, bool on);
    void fillWhole(bool white);

    QImage image;
    BootScreen::Entries pixelData{};
    bool modified = false;
    bool scribbling = false;
    bool zoomed = false;
};
