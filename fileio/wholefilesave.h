#pragma once

#include <QByteArray>
#include <QString>

// The one way every program of the project saves a file. The bytes go to a new file in the
// target's folder, every write is checked, the file is flushed and synced to the disk, and only
// then does it take the target's name. A save that fails for any reason (no room on the disk,
// a file-size limit, no permission) leaves the old file as it was and nothing else behind, and
// says why in the system's own words.
//
// QSaveFile alone is not enough: its buffered writes report success, and commit() can rename a
// file whose last buffered bytes the disk refused into place of the old one.

// Replaces path with bytes, exactly as given. False with the reason in *error.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The same for text whose lines end in '\n': written with the platform's line ends, as a file
// opened in text mode writes them ("\r\n" on Windows).
bool saveWholeTextFile(const QString &path, const QByteArray &text, QString *error = nullptr);

// Whether a save to path could start (the folder takes a new file, an existing file may be
// replaced), without changing anything: for checking an output before any work is done.
bool canSaveFile(const QString &path, QString *error = nullptr);
