#pragma once

#include "writeoptions.h"

#include <QPoint>
#include <QSize>
#include <QString>

class QSettings;

// What the window keeps in the per-user settings between runs (groups "MainWindow", "Comm",
// "WriteOptions"), with the defaults of a first run. "recentFileList" is not here: the HEX
// import keeps it up to date itself.
struct WindowSettings
{
    // Tall enough for a whole settings page (16 rows) without scrolling, and still short
    // enough for a 1366 x 768 screen with a task bar and the title bar.
    QSize size{604, 680};
    QPoint pos{100, 100};
    QString fileName;
    QString txFileName;
    QString rxFileName;
    bool allowRxFileOverwrite = false;

    QString portName = QStringLiteral("COM1");
    // "bootloadBaudRate" stays a rate any version can connect at: the fixed rate chosen, or
    // 19200 under Automatic, which has a key of its own ("bootloadBaudAutomatic"). Settings
    // from before that key hold 19200 unless someone changed them: that 19200 loads as
    // Automatic, once; from then on the key decides.
    bool automaticBootloadBaud = true;
    qint32 bootloadBaudRate = 19200;
    qint32 applicationBaudRate = 19200;

    WriteOptions writeOptions;
    bool incrementalBootloading = true;

    static WindowSettings load(QSettings &store);
    void save(QSettings &store) const;
};
