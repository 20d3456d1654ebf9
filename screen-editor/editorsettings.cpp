/*
 * Keeps the editor's last folder, drawing mode, mounting, export scale and picture conversion in
 * QSettings, one key each. The setters store values as given; the getters read them back with
 * defaults and range checks, so a missing or out-of-range stored value still yields a usable one.
 */
#include "editorsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The part before the slash is the settings group; renaming a key leaves values stored under the
// old name unread.
const QString LastFolderKey = QStringLiteral("Files/lastFolder");
const QString ScreenOrientationKey = QStringLiteral("Drawing/screenOrientation");
const QString FlippedKey = QStringLiteral("Drawing/flipped");
const QString ExportScaleKey = QStringLiteral("Export/scale");
const QString ThresholdKey = QStringLiteral("Import/threshold");
const QString DitherKey = QStringLiteral("Import/dither");
const QString InvertKey = QStringLiteral("Import/invert");

} // namespace

// The default format is the platform's store (the registry on Windows) unless a test has
// asked for INI files in a folder of its own.
EditorSettings::EditorSettings()
    : settings(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("Tessary"),
               QStringLiteral("Boot Screen Editor"))
{
}

QString EditorSettings::startFolder() const
{
    const QString last = settings.value(LastFolderKey).toString();
    // A folder since deleted or moved falls back to the documents folder.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void EditorSettings::rememberFolderOf(const QString &filePath)
{
    // Stores the file's folder as an absolute path, not the file itself.
    settings.setValue(LastFolderKey, QFileInfo(filePath).absolutePath());
}

bool EditorSettings::drawsInScreenOrientation() const
{
    return settings.value(ScreenOrientationKey, false).toBool();
}

void EditorSettings::setDrawsInScreenOrientation(bool on)
{
    settings.setValue(ScreenOrientationKey, on);
}

BootScreen::Mounting EditorSettings::mounting() const
{
    // Mounting is one flag: true means flipped, false or missing means upright.
    return settings.value(FlippedKey, false).toBool() ? BootScreen::Mounting::Flipped
                                                      : BootScreen::Mounting::Upright;
}

void EditorSettings::setMounting(BootScreen::Mounting mounting)
{
    settings.setValue(FlippedKey, mounting == BootScreen::Mounting::Flipped);
}

int EditorSettings::exportScale() const
{
    // Clamped to 1..16 with default 4: a stored 0 reads as 1, 40 as 16.
    return qBound(1, settings.value(ExportScaleKey, 4).toInt(), 16);
}

void EditorSettings::setExportScale(int scale)
{
    settings.setValue(ExportScaleKey, scale);
}

ScreenPicture::Conversion EditorSettings::pictureConversion() const
{
    ScreenPicture::Conversion conversion;
    // Clamped to 0..255; a missing value keeps the Conversion default.
    conversion.threshold = qBound(0, settings.value(ThresholdKey, conversion.threshold).toInt(), 255);
    const int dither = settings.value(DitherKey, 0).toInt();
    // A number outside the enum's range keeps the default dither instead of becoming an invalid
    // enum value.
    if (dither >= 0 && dither <= int(ScreenPicture::Dither::ErrorDiffusion))
        conversion.dither = ScreenPicture::Dither(dither);
    conversion.invert = settings.value(InvertKey, false).toBool();
    return conversion;
}

void EditorSettings::setPictureConversion(const ScreenPicture::Conversion &conversion)
{
    settings.setValue(ThresholdKey, conversion.threshold);
    // Stored as its integer, which pictureConversion range-checks on the way back.
    settings.setValue(DitherKey, int(conversion.dither));
    settings.setValue(InvertKey, conversion.invert);
}
