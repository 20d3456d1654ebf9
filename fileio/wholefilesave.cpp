#include "wholefilesave.h"

#include "filesync.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString folderReason(const QString &path)
{
    return QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : QString();
}

} // namespace

bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    if (const QString reason = folderReason(path); !reason.isEmpty())
        return fail(error, reason);
    QSaveFile file(path);
    // Unbuffered, every write reaches the system at once and comes back with the system's
    // answer; nothing is left for a final flush whose failure commit() would not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        // A write the disk cuts short (a file-size limit) reports the bytes it took; the next
        // one fails and carries the reason.
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = n < 0 ? file.errorString()
                                         : QStringLiteral("the disk took no more bytes");
            file.cancelWriting();
            return fail(error, reason);
        }
        written += n;
    }
    QString syncError;
    if (!syncFileToDisk(file.handle(), &syncError)) {
        file.cancelWriting();
        return fail(error, syncError);
    }
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

bool saveWholeTextFile(const QString &path, const QByteArray &text, QString *error)
{
#ifdef Q_OS_WIN
    QByteArray windowsText = text;
    windowsText.replace("\n", "\r\n");
    return saveWholeFile(path, windowsText, error);
#else
    return saveWholeFile(path, text, error);
#endif
}

bool canSaveFile(const QString &path, QString *error)
{
    if (const QString reason = folderReason(path); !reason.isEmpty())
        return fail(error, reason);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    file.cancelWriting();
    return true;
}
