#include "firmwarefileimport.h"

#include "firmwarecodec.h"
#include "heximportstep.h"
#include "markersession.h"
#include "personinterface.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

bool isFirmwareFile(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("tff"), Qt::CaseInsensitive) == 0;
}

Result importFirmwareFile(MarkerSession &session, HexImportStep &import, const QString &fileName)
{
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly)) {
        session.person().status(QStringLiteral("Could not open ") + fileName);
        return Result::FileUnreadable;
    }
    probe.close();
    const MarkerSession::BusyGuard hold = session.holdBusy();
    if (!hold)
        return Result::SessionBusy;
    const QTemporaryDir workFolder;
    const QString workingFile = workFolder.filePath(QStringLiteral("import.hex"));
    if (!workFolder.isValid() || FirmwareCodec().decodeFile(fileName, workingFile) != 0) {
        session.person().warning(QStringLiteral("Could not read file"),
                                 QStringLiteral("There was a problem loading the file."));
        session.person().status(
            QStringLiteral("Could not read file. File may be corrupted or in-authentic."));
        return Result::ImportFailed;
    }
    const Result result =
        import.importHexFile(hold, workingFile, HexImportStep::Origin::WorkingFile);
    // The working file is gone; only a file that could not be opened counts as unreadable.
    return result == Result::FileUnreadable ? Result::ImportFailed : result;
}
