#pragma once

#include <QByteArray>
#include <QString>

// Replaces path with bytes as a whole or not at all: a save that fails for any reason (no
// room on the disk included) leaves the old file as it was and no temporary file behind.
bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
