/*
 * Keeps the recent-file list in QSettings under MainWindow/recentFileList, newest first;
 * remember() reads the stored list, moves the file to the front, trims it and writes it back.
 */
#include "recentfiles.h"

#include <QSettings>

namespace {
const QString Group = QStringLiteral("MainWindow");
const QString Key = QStringLiteral("recentFileList");
} // namespace

QStringList RecentFiles::withFileInFront(QStringList list, const QString &fileName)
{
    // Removing every earlier copy keeps each name once, so reopening a listed file only moves it
    // to the front; trimming drops the oldest.
    list.removeAll(fileName);
    list.prepend(fileName);
    while (list.size() > MaxEntries)
        list.removeLast();
    return list;
}

QStringList RecentFiles::load(QSettings &store)
{
    store.beginGroup(Group);
    const QStringList list = store.value(Key).toStringList();
    store.endGroup();
    return list;
}

void RecentFiles::remember(QSettings &store, const QString &fileName)
{
    const QStringList list = withFileInFront(load(store), fileName);
    store.beginGroup(Group);
    store.setValue(Key, list);
    store.endGroup();
}
