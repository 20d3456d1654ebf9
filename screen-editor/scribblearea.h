#pragma once

#include "bootscreenformat.h"
#include "screenorientation.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <optional>

// Everything a drawing holds: the cells as the 512 screen bytes, and whether the grid lines
// and the image around the cells are lit. Only whole-screen operations change the latter,
// and they change all of it at once.
struct CanvasState {
    QByteArray screenBytes;
    bool backdropLit = false;
    friend bool operator==(const CanvasState &, const CanvasState &) = default;
};

// The drawing surface: the boot screen as 32 x 128 cells of 5 x 5 image pixels (a
// one-pixel grid line and a 4 x 4 interior), shown at scale 1 or 3. Left button lights
// cells, right button darkens them. It can also show the cells as the display does, 128
// across and 32 down, and be drawn on that way.
class ScribbleArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CellPitch = 5;
    static constexpr int ZoomFactor = 3;
    static constexpr QSize ImageSize{510, 2022};

    explicit ScribbleArea(QWidget *parent = nullptr);

    bool isModified() const { return modified; }
    void setModified(bool modified);
    bool isScribbling() const { return scribbling; }
    bool isZoomed() const { return zoomed; }
    const QImage &canvasImage() const { return image; }
    const BootScreen::Entries &currentPixelData() const { return pixelData; }

    // Whether cell (X, Y) is lit, read at its sampling point.
    bool isCellOn(int cellX, int cellY) const;

    void squareToDraw(const QPoint &cellOrigin, bool on);
    void resizeImage(QImage *image, const QSize &newSize);

    // The picture as it stands, and the picture put back as it was.
    CanvasState state() const;
    void restore(const CanvasState &state);
    QByteArray screenBytes() const;

    // Shows and takes drawing in the display's orientation; the cells and the file stay the same.
    void setScreenOrientation(bool on, BootScreen::Mounting mounting);
    // What the grid covers on screen at the current scale and orientation, its closing line
    // included. The image is larger; the rest of it is no part of the screen and stays hidden.
    QSize gridSize() const;
    QSize sizeHint() const override { return gridSize(); }
    bool inScreenOrientation() const { return screenOrientation; }
    BootScreen::Mounting mounting() const { return screenMounting; }

    // Why the last save failed, for the person.
    QString saveError() const { return lastSaveError; }
    // The line end saved files get: the platform's, unless told otherwise.
    BootScreen::LineEnd lineEnd() const { return fileLineEnd; }
    void setLineEnd(BootScreen::LineEnd lineEnd) { fileLineEnd = lineEnd; }
    // Entries as a diagnosing read left them; the caller draws them with displayImportedHex.
    void setPixelData(const BootScreen::Entries &entries) { pixelData = entries; }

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

signals:
    // Any cell or the backdrop changed; the picture is already repainted.
    void pictureChanged();
    void modificationChanged(bool modified);
    // One change the person made is complete: a stroke at its last button release, or a
    // whole-screen operation. `before` is the picture before it.
    void changeFinished(const CanvasState &before, const QString &description);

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
    // The cell under a widget position, outside the grid too, in either orientation.
    QPoint cellAt(QPoint position) const;
    bool takesCell(QPoint cell) const;
    // Every cell on the straight line from the last cell of the stroke to `cell`, so that a
    // fast drag leaves no gaps.
    void drawStrokeTo(QPoint cell, bool on);
    void finishStroke();
    void paintCellInterior(QPoint cellOrigin, bool on);
    void fillWhole(bool white);
    void changed();
    bool isBackdropLit() const;
    void paintScreenOrientation(QPainter &painter);

    QImage image;
    BootScreen::Entries pixelData{};
    bool modified = false;
    bool scribbling = false;
    bool zoomed = false;
    bool screenOrientation = false;
    BootScreen::Mounting screenMounting = BootScreen::Mounting::Upright;
    std::optional<CanvasState> strokeStart;
    QPoint lastStrokeCell;
    QString lastSaveError;
    BootScreen::LineEnd fileLineEnd = BootScreen::PlatformLineEnd;
};

Q_DECLARE_METATYPE(CanvasState)
