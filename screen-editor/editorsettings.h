#pragma once

#include "screenpicture.h"

#include <QSettings>
#include <QString>

// What the editor remembers between runs, in the per-user settings store.
class EditorSettings
{
public:
    EditorSettings();

    // Where Open, Save and the picture dialogs start: the folder last used, while it
    // exists, else the documents folder.
    QString startFolder() const;
    void rememberFolderOf(const QString &filePath);

    bool drawsInScreenOrientation() const;
    void setDrawsInScreenOrientation(bool on);
    BootScreen::Mounting mounting() const;
    void setMounting(BootScreen::Mounting mounting);

    int exportScale() const;
    void setExportScale(int scale);

    ScreenPicture::Conversion pictureConversion() const;
    void setPictureConversion(const ScreenPicture::Conversion &conversion);

private:
    QSettings settings;
};
