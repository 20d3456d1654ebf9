/*
 * Takes a firmware file through decoding into a HEX import. The file is opened once as a check,
 * decoded into a HEX file inside a temporary folder, and handed to the HEX import step under the
 * session's busy hold. Failures reach the person as warnings and status text, worded to blame
 * either the file or the computer's temporary folder. The folder, and the decoded text with it, is
 * removed when importFirmwareFile returns.
 */
#include "firmwarefileimport.h"

#include "firmwarecodec.h"
#include "heximportstep.h"
#include "markersession.h"
#include "personinterface.h"
#include "wholefilesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

bool isFirmwareFile(const QString &fileName)
{
    // Only the text after the last dot counts, in any case: "fw.TFF" matches but "fw.tff.bak" does
    // not.
    return QFileInfo(fileName).suffix().compare(QLatin1String("tff"), Qt::CaseInsensitive) == 0;
}

bool workFolderReady(PersonInterface &person, const QTemporaryDir &workFolder)
{
    if (workFolder.isValid())
        return true;
    // Not the file's fault: the person needs to know it is the computer's folder.
    const QString where = QDir::toNativeSeparators(QDir::tempPath());
    person.warning(QStringLiteral("Could not read file"),
                   QStringLiteral("The firmware file could not be unpacked: no working folder "
                                  "can be made in the temporary folder %1 (%2).\nFree some "
                                  "space there, or check that it can be written, and try again.")
                       .arg(where, workFolder.errorString()));
    person.status(QStringLiteral("Could not read file: the temporary folder cannot be written"));
    return false;
}

bool decodeFirmwareFile(PersonInterface &person, const QString &firmwareFile,
                        const QString &workingFile)
{
    const QString name = QDir::toNativeSeparators(firmwareFile);
    QFile in(firmwareFile);
    QByteArray text;
    QString why;
    // The open and decode failures only set why and fall through to the shared "corrupted"
    // message. A failed save has its own message and returns at once.
    if (!in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1 cannot be opened: %2").arg(name, in.errorString());
    } else if (!FirmwareCodec::decode(in, text, &why)) {
        why = name + QStringLiteral(": ") + why;
    } else if (QString saveProblem; !saveWholeFile(workingFile, text, &saveProblem)) {
        // Not the file's fault: the person needs to know it is the computer's folder.
        const QString where = QDir::toNativeSeparators(QFileInfo(workingFile).absolutePath());
        person.warning(QStringLiteral("Could not read file"),
                       QStringLiteral("The firmware file could not be unpacked into the "
                                      "temporary folder %1: %2\nFree some space there and try "
                                      "again.")
                           .arg(where, saveProblem));
        person.status(QStringLiteral("Could not read file: the temporary folder cannot be written"));
        return false;
    } else {
        return true;
    }
    person.warning(QStringLiteral("Could not read file"),
                   QStringLiteral("There was a problem loading the file.\n\n") + why);
    person.status(QStringLiteral("Could not read file. File may be corrupted or in-authentic."));
    return false;
}

Result importFirmwareFile(MarkerSession &session, HexImportStep &import, const QString &fileName)
{
    // The file is opened and closed before the busy hold is taken, so an unreadable file reports
    // FileUnreadable even while another operation runs.
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly)) {
        session.person().status(QStringLiteral("Could not open ") + fileName);
        return Result::FileUnreadable;
    }
    probe.close();
    // The hold lasts until this function returns, and the import reuses it rather than taking its
    // own.
    const MarkerSession::BusyGuard hold = session.holdBusy();
    if (!hold)
        return Result::SessionBusy;
    const QTemporaryDir workFolder;
    if (!workFolderReady(session.person(), workFolder))
        return Result::ImportFailed;
    const QString workingFile = workFolder.filePath(QStringLiteral("import.hex"));
    if (!decodeFirmwareFile(session.person(), fileName, workingFile))
        return Result::ImportFailed;
    const Result result =
        import.importHexFile(hold, workingFile, HexImportStep::Origin::WorkingFile, fileName);
    // The working file is gone; only a file that could not be opened counts as unreadable.
    return result == Result::FileUnreadable ? Result::ImportFailed : result;
}
