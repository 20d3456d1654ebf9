#include "wholefilesave.h"

#include <QSaveFile>

bool saveWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text);
    // A write cut short by a full disk can still commit, as the truncated file, once the rest
    // of the buffer went out: only an explicit flush reports it, so it decides.
    saved = saved && file.write(bytes) == bytes.size() && file.flush();
    if (!saved) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
