// The window's pictures: import from any picture Qt reads, export as PNG.
#include "mainwindow.h"

#include "screenpicture.h"
#include "wholefilesave.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Decoding a larger picture would take more memory than any boot screen is worth.
constexpr qint64 MaxPicturePixels = 50'000'000;
// The largest export scale offered; at 16, each screen pixel becomes a 16 × 16 block.
constexpr int MaxExportScale = 16;

// One "*.ext" pattern for each format the image reader supports, joined by spaces into a single
// filter.
QString pictureFilter()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QObject::tr("Pictures (%1);;All Files (*)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

// Checks run cheapest first: an empty file, then the size read from the header, then the full
// decode. Each refusal leaves the canvas unchanged.
void MainWindow::importPicture()
{
    const QString fileName = prompts->openFileName(this, tr("Import Picture"),
                                                   settings.startFolder(), pictureFilter());
    if (fileName.isEmpty())
        return;
    const QString name = QFileInfo(fileName).fileName();
    const auto refuse = [&](const QString &why) {
        prompts->warn(this, tr("Import Failed"),
                      why + QLatin1Char('\n') + tr("Your drawing was left as it was."));
    };

    QImageReader reader(fileName);
    // Applies any orientation stored in the file, so the picture is converted the way it is meant
    // to be seen.
    reader.setAutoTransform(true);
    // Only a regular file of zero bytes gets this message; other unreadable paths go on to the
    // reader's own error.
    if (QFileInfo(fileName).isFile() && QFileInfo(fileName).size() == 0)
        return refuse(tr("\"%1\" is empty: it holds no picture.").arg(name));
    const QSize size = reader.size();
    // The size comes from the header before any decoding and is multiplied in 64 bits so that
    // large sides cannot overflow. Example: 10000 × 6000 is 60 million pixels, so it is refused
    // with "50 million" in the message.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels)
        return refuse(tr("\"%1\" is %2 × %3 pixels, too large to read. Scale it down below "
                         "%4 million pixels first.")
                          .arg(name)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(MaxPicturePixels / 1'000'000));
    const QImage picture = reader.read();
    if (picture.isNull())
        return refuse(tr("\"%1\" could not be read as a picture:\n%2").arg(name, reader.errorString()));
    settings.rememberFolderOf(fileName);

    // The last conversion used is offered again, but its mounting always follows the window's
    // current one.
    ScreenPicture::Conversion initial = settings.pictureConversion();
    initial.mounting = mounting();
    const auto conversion = prompts->choosePictureConversion(this, picture, initial);
    // Cancelling leaves both the canvas and the stored conversion settings unchanged.
    if (!conversion)
        return;
    settings.setPictureConversion(*conversion);

    const CanvasState before = canvas->state();
    // The screen bytes are replaced but the backdrop is kept as it was, all as one undoable step.
    canvas->restore({ScreenPicture::toScreenBytes(picture, *conversion), before.backdropLit});
    recordChange(before, tr("Import %1").arg(name));
}

void MainWindow::exportPicture()
{
    // The scale is stored as soon as it is chosen, even if the file dialog is then cancelled.
    const auto scale = prompts->chooseExportScale(this, settings.exportScale(), MaxExportScale);
    if (!scale)
        return;
    settings.setExportScale(*scale);

    const QString baseName =
        currentFilePath.isEmpty() ? tr("untitled") : QFileInfo(currentFilePath).completeBaseName();
    const QString typed = prompts->saveFileName(
        this, tr("Export Picture"), QDir(settings.startFolder()).filePath(baseName + ".png"),
        tr("PNG Pictures (*.png);;All Files (*)"));
    if (typed.isEmpty())
        return;
    const QString fileName = nameWithSuffix(typed, QStringLiteral("png"));
    if (fileName.isEmpty())
        return;

    const QImage screen = ScreenPicture::toScreenImage(canvas->screenBytes(), mounting());
    // FastTransformation keeps each screen pixel a sharp block instead of blending its edges.
    const QImage picture = screen.scaled(screen.size() * *scale, Qt::IgnoreAspectRatio,
                                         Qt::FastTransformation);
    // Encoded in memory first, so that only the whole picture is saved, by the one save that
    // checks every step.
    QByteArray png;
    QBuffer buffer(&png);
    QString error;
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        error = tr("the picture could not be encoded as PNG");
    // An encoding error skips the file write; in both cases the message names the file and the
    // reason.
    if (!error.isEmpty() || !saveWholeFile(fileName, png, &error)) {
        prompts->warn(this, tr("Export Failed"),
                      tr("The picture could not be saved as \"%1\":\n%2")
                          .arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    settings.rememberFolderOf(fileName);
}
