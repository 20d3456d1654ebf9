#pragma once

#include "markersession.h"
#include "result.h"

#include <QString>

#include <functional>

class QSettings;

// Reads a HEX file into the session's device image, the way every workflow that writes
// firmware starts: the importer's checks, the question about missing configuration bits, the
// recent-file list, and the reset vector made to enter the bootloader.
class HexImportStep
{
public:
    explicit HexImportStep(MarkerSession &session) : m_session(session) {}

    // Where the recent-file list is kept; none (the default): the application's settings.
    void setRecentFileStore(QSettings *store) { m_store = store; }
    // Called with each file the person imported, for watching it.
    void setImportedHandler(std::function<void(const QString &)> handler)
    {
        m_imported = std::move(handler);
    }

    // Success; FileUnreadable when the file cannot be opened; ImportFailed when it is no
    // usable image (a bad record, no data for this device, a reset vector that cannot be
    // moved); SessionBusy while another operation runs.
    Result importHexFile(const QString &fileName);

    enum class Origin {
        // A file the person chose: it goes on the recent-file list and may be watched.
        PersonsFile,
        // A file of the tool's own, gone after the workflow: neither listed nor watched.
        WorkingFile,
    };
    // The same as a step of a workflow that holds the session busy (hold).
    // shownName names the file to the person where fileName is a working file of the tool.
    Result importHexFile(const MarkerSession::BusyGuard &hold, const QString &fileName,
                         Origin origin, const QString &shownName = {});

    // The person's file last imported; empty before the first.
    const QString &fileName() const { return m_fileName; }

private:
    void offerToDropConfigWrite();
    void rememberFile(const QString &fileName);

    MarkerSession &m_session;
    QSettings *m_store = nullptr;
    std::function<void(const QString &)> m_imported;
    QString m_fileName;
};

// Makes an imported firmware image (read from the file name) ready to write: address 0 enters
// the bootloader and the firmware's own start moves below it, into the firmware's entry. False,
// with the reason shown, when that cannot be done or the entry would stay blank: the marker
// would hold a firmware that never starts.
bool prepareFirmwareEntry(MarkerSession &session, MemoryImage &image, const QString &name);
