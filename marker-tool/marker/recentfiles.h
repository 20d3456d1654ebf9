#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The list of HEX files imported lately, newest first, as the window's File menu offers them
// and the per-user settings keep them (group "MainWindow", key "recentFileList").
namespace RecentFiles {

constexpr int MaxEntries = 6;

// fileName in front, every other copy of it gone, at most MaxEntries entries.
QStringList withFileInFront(QStringList list, const QString &fileName);

QStringList load(QSettings &store);
// Puts fileName in front of the stored list.
void remember(QSettings &store, const QString &fileName);

} // namespace RecentFiles
