/*
 * Reads fixtures from the folder fixed at build time and aborts the run if one is missing; also
 * writes and reads whole files.
 */
#include "testfiles.h"

#include <QFile>
#include <QtGlobal>

namespace TestFiles {

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(TESSARY_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // False if the open fails or fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TestFiles
