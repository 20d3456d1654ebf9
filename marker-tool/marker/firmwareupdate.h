#pragma once

#include "changedblockswrite.h"
#include "markersession.h"
#include "memoryrange.h"
#include "result.h"

#include <QByteArray>
#include <QString>

#include <span>

class ConnectionWorkflow;
class HexImportStep;
class MemoryImage;

// Update Software: a firmware file is decoded into a private working file, imported into the
// device image, and written to the marker: configuration, program memory (verified by block
// CRCs and repaired until it matches), then the firmware's default settings into EEPROM, and
// a new connect. Nothing reaches the marker unless the whole file decoded and imported, and
// nothing counts as written that was not verified.
class FirmwareUpdate
{
public:
    // Rounds of repair after the first verify before the update gives up.
    static constexpr int MaxRepairRounds = 2;

    FirmwareUpdate(MarkerSession &session, ConnectionWorkflow &connection, HexImportStep &import);

    // Asks for the firmware file. Success when written and verified (then reconnected) and
    // when the person cancelled; UpdateFailed on any failure; NoAnswerAfterReset when written
    // and verified but the reconnect found no marker; BackupFailed when the EEPROM backup
    // could not be saved (nothing written); SessionBusy while another operation runs.
    Result updateFirmware();
    // The same with the file given (the command line): no file question.
    Result updateFirmware(const QString &firmwareFile);
    // The Update Software action: updateFirmware(), then the disconnect step after a failure
    // on the line. A file that could not be read, decoded or imported never reached the
    // marker: the connection stays.
    Result runAction();
    // Writes the device image as it stands, as an update does after its import; with a
    // previous image only the erase blocks that changed. Then reconnects.
    Result writeImage(const MemoryImage *previous);

    // The last update ended because the person cancelled or said No: nothing was written.
    bool lastCancelled() const { return m_lastCancelled; }

    // How program memory is written when there is no previous image. Full (the window's way):
    // every block. ChangedBlocks (a service bench re-flashing markers): only the erase blocks
    // whose CRCs on two grids differ from the image, then every block checked on both grids.
    enum class ProgramWrite { Full, ChangedBlocks };
    void setProgramWrite(ProgramWrite how) { m_programWrite = how; }
    // What the last ChangedBlocks write found and wrote.
    const ChangedBlocksReport &changedBlocksReport() const { return m_changedBlocks; }

    // "May the firmware's defaults replace the marker's settings?" True for Yes.
    bool confirmDefaultSettings();
    // The question's informative text under its fixed one: the window's names its option,
    // markerctl names --keep-settings.
    void setDefaultSettingsNote(const QString &note) { m_defaultSettingsNote = note; }
    static QString windowDefaultSettingsNote();

    // The EEPROM offsets an update writes: the runs where entries (the image's EEPROM) differ
    // from what the marker holds, runs at most EepromRunJoinBytes apart joined into one; all of
    // entries when the marker's EEPROM is not known (shorter than entries).
    static constexpr quint32 EepromRunJoinBytes = 16;
    static MemoryRangeList changedEepromRuns(std::span<const quint32> entries, const QByteArray &marker);

private:
    enum class Outcome { Written, Cancelled, Failed, BackupFailed };
    Outcome decodeAndImport(const MarkerSession::BusyGuard &hold, QString firmwareFile);
    Outcome writeToMarker(const MemoryImage *previous);
    Result finish(Outcome outcome);
    // Program memory [start, end): write, verify, repair what the verify found; with the
    // firmware's entry in the range, the entry's erase block first and the entry last.
    Result writeAndVerify(quint32 start, quint32 end, const MemoryImage *previous);
    Result writeAndVerifyImage(const MemoryImage &image, quint32 start, quint32 end,
                               const MemoryImage *previous);
    // The configuration page at the top of program memory, its application words kept.
    Result updateConfigPage(const MemoryImage *previous);
    Result writeEepromDefaults();

    MarkerSession &m_session;
    ConnectionWorkflow &m_connection;
    HexImportStep &m_import;
    bool m_lastCancelled = false;
    bool m_lastFailedOnFile = false;
    // The running update erased the firmware's entry: until it is written, the marker holds
    // no complete firmware.
    bool m_entryErased = false;
    ProgramWrite m_programWrite = ProgramWrite::Full;
    ChangedBlocksReport m_changedBlocks;
    QString m_defaultSettingsNote = windowDefaultSettingsNote();
};
