#pragma once

#include "bootscreenformat.h"

#include <QList>
#include <QString>

#include <functional>
#include <span>

class MarkerSession;

// Download Custom Boot Screen: a boot screen file made with the editor goes into EEPROM
// offsets 512-1023 of the connected marker; the settings below them are left alone.
//
// The 512 entries persist between downloads: a file that sets fewer lines sends the earlier
// file's values for the rest. Bad lines are never an error, but a file that is no boot screen
// at all (binary, empty, over 64 KiB) is refused before anything is sent.
class BootScreenDownload
{
public:
    enum class Outcome {
        Downloaded,
        Cancelled,       // no file chosen
        FileUnreadable,  // nothing sent
        FileRefused,     // no boot screen file; nothing sent
        NoBootScreenArea, // the device's EEPROM has no upper half; nothing sent
        WriteFailed,     // the marker was disconnected
        BackupFailed,    // the marker's EEPROM could not be backed up; nothing sent
        Busy,            // another operation on the marker runs
    };

    // disconnect is the window's disconnect step, run after a failed write.
    BootScreenDownload(MarkerSession &session, std::function<void()> disconnect);

    // Asks for the file, then download().
    Outcome run();
    // Reads the file, writes the boot screen and reads it back.
    Outcome download(const QString &fileName);

    // The entries of the last file read, in file order (all 0 before the first).
    const BootScreen::Entries &bootScreenBytes() const { return m_bootScreenBytes; }

    static constexpr int FirstEepromOffset = 512;

private:
    QList<quint32> composedEeprom() const;
    bool writeAndCheck(std::span<const quint32> entries, quint32 start, quint32 end);
    void refuse(const QString &fileName, const QString &why);

    MarkerSession &m_session;
    std::function<void()> m_disconnect;
    BootScreen::Entries m_bootScreenBytes{};
};
