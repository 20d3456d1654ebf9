#pragma once

#include "screenpicture.h"

#include <QDialog>
#include <QImage>

class QCheckBox;
class QComboBox;
class QSlider;
class QSpinBox;
class ScreenPreview;

// Makes a picture one bit deep for the display: threshold, dither and invert, with the
// result shown live at four times the display's size.
class PictureImportDialog : public QDialog
{
    Q_OBJECT

public:
    PictureImportDialog(const QImage &picture, const ScreenPicture::Conversion &initial,
                        QWidget *parent = nullptr);

    ScreenPicture::Conversion conversion() const;
    void setConversion(const ScreenPicture::Conversion &conversion);
    // The screen bytes that accepting would give, as the preview shows them.
    QByteArray resultBytes() const { return bytes; }
    ScreenPreview *preview() const { return previewWidget; }

private:
    void convert();

    QImage picture;
    BootScreen::Mounting mounting;
    QByteArray bytes;
    QSlider *thresholdSlider = nullptr;
    QSpinBox *thresholdSpinBox = nullptr;
    QComboBox *ditherComboBox = nullptr;
    QCheckBox *invertCheckBox = nullptr;
    ScreenPreview *previewWidget = nullptr;
};
