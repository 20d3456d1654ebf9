#pragma once

#include <QByteArray>
#include <QString>

// Small files for tests: fixtures from tests/fixtures, and whole-file writes and reads.
namespace TestFiles {

QByteArray fixture(const char *name);
bool write(const QString &path, const QByteArray &bytes);
QByteArray read(const QString &path);

} // namespace TestFiles
