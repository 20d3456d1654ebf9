/*
 * Builds the import dialog: a 4:1 preview that reads the dialog's own byte array, a threshold
 * slider paired with a spin box, a dither choice and an invert box. Each change to these calls
 * convert, which recomputes the bytes from the stored picture and refreshes the preview, so
 * resultBytes holds what is shown. setConversion loads values with signals blocked and then
 * converts once. The mounting has no control: it comes in with a conversion and is passed through
 * to conversion().
 */
#include "pictureimportdialog.h"

#include "screenpreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

using ScreenPicture::Dither;

PictureImportDialog::PictureImportDialog(const QImage &picture,
                                         const ScreenPicture::Conversion &initial, QWidget *parent)
    : QDialog(parent)
    , picture(picture)
    , mounting(initial.mounting)
{
    setWindowTitle(tr("Import Picture"));

    previewWidget = new ScreenPreview(4, this);
    previewWidget->setObjectName(QStringLiteral("importPreview"));
    previewWidget->setMounting(mounting);
    // The preview reads the member bytes whenever it refreshes, so convert only has to replace
    // them and call refresh.
    previewWidget->setSource([this] { return bytes; });

    auto *sizeNote = new QLabel(
        tr("The picture (%1 × %2 pixels) is scaled to fit the display's 128 × 32 pixels with "
           "its proportions kept.")
            .arg(picture.width())
            .arg(picture.height()),
        this);
    sizeNote->setWordWrap(true);

    thresholdSlider = new QSlider(Qt::Horizontal, this);
    thresholdSlider->setObjectName(QStringLiteral("thresholdSlider"));
    // Slider and spin box share the same 0 to 255 range, so setting one from the other never
    // clamps.
    thresholdSlider->setRange(0, 255);
    thresholdSpinBox = new QSpinBox(this);
    thresholdSpinBox->setObjectName(QStringLiteral("thresholdSpinBox"));
    thresholdSpinBox->setRange(0, 255);
    auto *thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(thresholdSlider, 1);
    thresholdRow->addWidget(thresholdSpinBox);

    ditherComboBox = new QComboBox(this);
    ditherComboBox->setObjectName(QStringLiteral("ditherComboBox"));
    // Each item carries its Dither value as data, which conversion() reads back and setConversion
    // looks up with findData.
    ditherComboBox->addItem(tr("None"), int(Dither::None));
    ditherComboBox->addItem(tr("Ordered (Bayer)"), int(Dither::Ordered));
    ditherComboBox->addItem(tr("Error diffusion (Floyd-Steinberg)"), int(Dither::ErrorDiffusion));

    invertCheckBox = new QCheckBox(tr("&Invert (dark parts light up)"), this);
    invertCheckBox->setObjectName(QStringLiteral("invertCheckBox"));

    // A form row of a layout gets a plain label, which would show the "&" itself: this one
    // names its slider as buddy, so Alt+T reaches it.
    auto *thresholdLabel = new QLabel(tr("&Threshold:"), this);
    thresholdLabel->setBuddy(thresholdSlider);
    auto *form = new QFormLayout;
    form->addRow(thresholdLabel, thresholdRow);
    form->addRow(tr("&Dither:"), ditherComboBox);
    form->addRow(QString(), invertCheckBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sizeNote);
    layout->addWidget(previewWidget, 0, Qt::AlignHCenter);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Runs before the connections below exist, so the initial values give exactly one conversion.
    setConversion(initial);
    // The two controls feed each other. The loop stops because neither one emits when it is given
    // the value it already has.
    connect(thresholdSlider, &QSlider::valueChanged, thresholdSpinBox, &QSpinBox::setValue);
    connect(thresholdSpinBox, &QSpinBox::valueChanged, thresholdSlider, &QSlider::setValue);
    // Only the slider triggers convert, so a spin box edit converts once, after it has moved the
    // slider.
    connect(thresholdSlider, &QSlider::valueChanged, this, &PictureImportDialog::convert);
    connect(ditherComboBox, &QComboBox::currentIndexChanged, this, &PictureImportDialog::convert);
    connect(invertCheckBox, &QCheckBox::toggled, this, &PictureImportDialog::convert);
}

ScreenPicture::Conversion PictureImportDialog::conversion() const
{
    ScreenPicture::Conversion result;
    // The threshold is read from the slider alone; the spin box only mirrors it.
    result.threshold = thresholdSlider->value();
    result.dither = Dither(ditherComboBox->currentData().toInt());
    result.invert = invertCheckBox->isChecked();
    result.mounting = mounting;
    return result;
}

void PictureImportDialog::setConversion(const ScreenPicture::Conversion &conversion)
{
    // Blocking all four controls stops each setter from starting its own conversion or bouncing
    // between slider and spin box; the single convert at the end does the work.
    const QSignalBlocker blockSlider(thresholdSlider);
    const QSignalBlocker blockSpin(thresholdSpinBox);
    const QSignalBlocker blockDither(ditherComboBox);
    const QSignalBlocker blockInvert(invertCheckBox);
    thresholdSlider->setValue(conversion.threshold);
    thresholdSpinBox->setValue(conversion.threshold);
    ditherComboBox->setCurrentIndex(ditherComboBox->findData(int(conversion.dither)));
    invertCheckBox->setChecked(conversion.invert);
    mounting = conversion.mounting;
    previewWidget->setMounting(mounting);
    convert();
}

// Each time, the conversion starts from the full original picture, so changing a setting never
// compounds earlier ones.
void PictureImportDialog::convert()
{
    bytes = ScreenPicture::toScreenBytes(picture, conversion());
    previewWidget->refresh();
}
