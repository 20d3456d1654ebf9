/*
 * Loads a boot screen file into the upper half of the marker's EEPROM. run asks the person for a
 * file and passes its name to download. download reads and judges the file, refuses one that is no
 * boot screen before anything is sent, and checks that the device has room for it. It then holds
 * the session busy, backs up the EEPROM and writes the composed image through writeAndCheck.
 * writeAndCheck writes only the boot screen's range, reads it back and compares it before the
 * session is told what the EEPROM now holds.
 */
#include "bootscreendownload.h"

#include "bootscreenreader.h"
#include "devicereader.h"
#include "devicewriter.h"
#include "dialogfolder.h"
#include "markersession.h"
#include "personinterface.h"
#include "result.h"

#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBootScreen, "tessary.bootscreen")

namespace {

// The same text is shown when the file cannot be opened and when the write fails, so the person
// gets one instruction for both.
const QString CommunicationError =
    QStringLiteral("Communication error, please reconnect Tessary and retry");

} // namespace

BootScreenDownload::BootScreenDownload(MarkerSession &session, std::function<void()> disconnect)
    : m_session(session), m_disconnect(std::move(disconnect))
{
}

BootScreenDownload::Outcome BootScreenDownload::run()
{
    const QString fileName = m_session.person().openFileName(
        QStringLiteral("Choose Custom Boot Screen File"),
        dialogStartFolder() + u'/',
        QStringLiteral("Tessary Boot Screen File (*.tbs)"));
    if (fileName.isEmpty())
        return Outcome::Cancelled;
    return download(fileName);
}

BootScreenDownload::Outcome BootScreenDownload::download(const QString &fileName)
{
    PersonInterface &person = m_session.person();
    // The reading's entries are not stored yet: a file refused or stopped below leaves the earlier
    // entries in place for the next download.
    const BootScreen::Reading reading = BootScreen::readFile(fileName, m_bootScreenBytes);
    if (!reading.opened) {
        qCWarning(lcBootScreen, "Cannot open %s: %s", qPrintable(fileName),
                  qPrintable(reading.error));
        person.status(CommunicationError);
        return Outcome::FileUnreadable;
    }
    const BootScreen::Diagnosis &d = reading.diagnosis;
    // The checks run in this order, and each one returns before the session is held busy, so a
    // refused file never reaches the marker.
    if (d.oversized) {
        refuse(fileName, QStringLiteral("it is larger than 64 KiB"));
        return Outcome::FileRefused;
    }
    if (d.isEmpty()) {
        refuse(fileName, QStringLiteral("it is empty"));
        return Outcome::FileRefused;
    }
    if (d.looksBinary) {
        refuse(fileName, QStringLiteral("it holds binary data, not lines of numbers"));
        return Outcome::FileRefused;
    }

    // The screen lives in the upper half of a 1024-byte EEPROM; a device without one has no
    // place for it, and a larger EEPROM keeps other data above it.
    const DeviceProfile &p = m_session.profile();
    // With startEeprom 0 and a ByteCount of 512, the range is [512, 1024); a device whose
    // endEeprom is 1000 gets NoBootScreenArea.
    const quint32 start = p.startEeprom + FirstEepromOffset;
    const quint32 end = p.startEeprom + FirstEepromOffset + BootScreen::ByteCount;
    if (!p.hasEeprom() || p.endEeprom < end) {
        person.status(QStringLiteral("This device has no EEPROM area for a boot screen"));
        return Outcome::NoBootScreenArea;
    }

    // The result is kept outside the block so that the busy guard is destroyed before the failure
    // handling below runs.
    bool written = false;
    {
        const MarkerSession::BusyGuard busy = m_session.holdBusy();
        if (!busy)
            return Outcome::Busy;
        // The backup comes before the entries are replaced, so a failed backup leaves both the
        // marker and the stored entries unchanged.
        if (!m_session.backUpEeprom())
            return Outcome::BackupFailed;
        m_bootScreenBytes = reading.entries;
        person.status(QStringLiteral("Boot Screen File Loaded"));
        // The composed list covers the whole EEPROM, but only [start, end) is written.
        written = writeAndCheck(composedEeprom(), start, end);
    }
    if (!written) {
        person.status(CommunicationError);
        person.critical(QStringLiteral("Communication Error"),
                        QStringLiteral("An error occured, please reconnect Tessary and retry"));
        // After the busy hold: the disconnect step is refused while an operation runs.
        if (m_disconnect)
            m_disconnect();
        // This status is set again after m_disconnect, so the communication error is the last
        // status whatever the disconnect step reports.
        person.status(CommunicationError);
        return Outcome::WriteFailed;
    }
    person.status(QStringLiteral("Done - Boot Screen Sucessfully Loaded"));
    person.information(QStringLiteral("Done"),
                       QStringLiteral("The custom boot screen has been loaded to the marker"));
    return Outcome::Downloaded;
}

// The marker's EEPROM as the tool knows it, the boot screen over its upper half. The device
// image is the one an update writes: a download neither reads nor changes it.
QList<quint32> BootScreenDownload::composedEeprom() const
{
    const QByteArray &marker = m_session.markerEeprom();
    // Entries start erased (0xFF); only as many marker bytes as both lists hold are copied, so
    // with no EEPROM read everything below offset 512 stays 0xFF.
    QList<quint32> entries(MemoryImage::EepromBytes, 0xFFu);
    for (qsizetype i = 0; i < qMin<qsizetype>(marker.size(), entries.size()); ++i)
        entries[i] = quint8(marker.at(i));
    for (int k = 0; k < BootScreen::ByteCount; ++k)
        entries[FirstEepromOffset + k] = quint32(m_bootScreenBytes[size_t(k)]);
    return entries;
}

bool BootScreenDownload::writeAndCheck(std::span<const quint32> entries, quint32 start, quint32 end)
{
    m_session.setActivity(QStringLiteral("Writing the boot screen"));
    if (m_session.writer().writeEeprom(entries, start, end) != Result::Success)
        return false;
    // An acknowledged write says the bootloader took the packets, not that the EEPROM holds
    // them: nothing is called loaded that was not read back.
    QList<quint32> readBack(qsizetype(end - start), 0);
    m_session.setActivity(QStringLiteral("Checking the boot screen written"));
    if (m_session.reader().readEeprom(
            std::span<quint32>(readBack.data(), std::size_t(readBack.size())), start, end)
        != Result::Success)
        return false;
    // entries is indexed from the start of the EEPROM and readBack from start. For example, start
    // = startEeprom + 512 gives first = 512, so readBack[0] is compared with entries[512].
    const quint32 first = start - m_session.profile().startEeprom;
    for (qsizetype i = 0; i < readBack.size(); ++i) {
        // Entries are 32-bit words but the EEPROM holds bytes, so only the low byte is compared.
        const quint32 sent = entries[first + quint32(i)] & 0xFF;
        if ((readBack[i] & 0xFF) != sent) {
            qCWarning(lcBootScreen, "Boot screen byte %lld reads back 0x%02X, 0x%02X was written.",
                      qlonglong(i), unsigned(readBack[i] & 0xFF), unsigned(sent));
            return false;
        }
    }
    // The session's copy is updated only after every byte has read back as sent.
    m_session.noteEepromWritten(first, entries.subspan(first, std::size_t(readBack.size())));
    return true;
}

void BootScreenDownload::refuse(const QString &fileName, const QString &why)
{
    PersonInterface &person = m_session.person();
    // The log gets the full path; the person sees only the file name.
    const QString name = QFileInfo(fileName).fileName();
    qCWarning(lcBootScreen, "Refused %s: %s", qPrintable(fileName), qPrintable(why));
    person.status(QStringLiteral("Boot screen not loaded: ") + name
                  + QStringLiteral(" is not a boot screen file"));
    person.warning(QStringLiteral("Not a Boot Screen File"),
                   name + QStringLiteral(" is not a boot screen file: ") + why
                       + QStringLiteral(".\n\nNothing was sent to the marker. Please choose a "
                                        "file saved by the boot screen editor."));
}
