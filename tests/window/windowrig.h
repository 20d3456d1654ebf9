#pragma once

#include "mainwindow.h"
#include "scriptedperson.h"
#include "simdevice.h"
#include "simmarker.h"
#include "simserialline.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A MainWindow on the in-process simulated marker, with scripted answers, its persistent
// settings in a folder of its own. The line runs on a virtual clock: the window's waits on the
// link cost no real time, and a silent marker fails its connect at once.
//
//     WindowRig rig;               // the marker's board as shipped
//     rig.start();                 // builds the window, which connects by itself
class WindowRig
{
public:
    WindowRig() : marker(SimDevice::markerBoard())
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }
    ~WindowRig() { window.reset(); } // before the marker and clock the line runs on

    // The one serial port the automatic selection sees is the simulator's, as a USB adapter.
    static MainWindowOptions simOptions(bool autoConnect = true)
    {
        MainWindowOptions options;
        options.autoConnect = autoConnect;
        options.catalogFolders = {QStringLiteral(TESSARY_BIN_DIR)};
        options.portLister = [] {
            return QList<PortEntry>{{QStringLiteral("sim"), QStringLiteral("USB Serial Port (sim)")}};
        };
        return options;
    }

    // The window's backups go to backupFolder() unless the options name another folder.
    MainWindow &start(MainWindowOptions options = simOptions())
    {
        auto simLine = std::make_unique<SimSerialLine>(marker, clock);
        line = simLine.get();
        if (options.backupFolder.isEmpty())
            options.backupFolder = backupFolder();
        window = std::make_unique<MainWindow>(std::move(simLine), &person, options);
        return *window;
    }
    QString backupFolder() const { return settingsDir.filePath(QStringLiteral("backups")); }

    // The EEPROM byte of the simulated marker at a settings offset.
    int eeprom(int offset) const { return quint8(marker.memory().eeprom().at(offset)); }
    void setEeprom(int offset, int value) { marker.memory().eeprom()[offset] = char(value); }

    template <typename T> T *control(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    QTemporaryDir settingsDir;
    VirtualClock clock;
    SimMarker marker;
    SimSerialLine *line = nullptr;
    ScriptedPerson person;
    std::unique_ptr<MainWindow> window;
};
