/*
 * Makes an image freshly read from a firmware file ready to replace the device image. An image
 * without program data is refused, and data the write will not carry is named in one warning.
 * EEPROM bytes the file leaves out are filled from the marker's known EEPROM. bootloaderBytes
 * sizes what lies in the protected region, and nameDroppedData joins both kinds of lost data into
 * one message.
 */
#include "importedimage.h"

#include "deviceprofile.h"
#include "hexfilereader.h"
#include "markersession.h"
#include "memoryimage.h"
#include "personinterface.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImported, "tessary.import")

namespace {

QString hex(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

// Bytes of data the file put into the bootloader's region, which no write reaches.
quint64 bootloaderBytes(const MemoryImage &image, const DeviceProfile &p)
{
    const MemoryRange region = p.protectedRegion();
    // The region is clipped to the end of flash; a region that starts at or beyond it holds
    // nothing that counts.
    const quint32 end = qMin(region.end, p.endFlash);
    if (region.start >= end)
        return 0;
    const quint32 first = p.wordIndex(region.start);
    // The last index is clamped so the loop never reads past the image's program array.
    const quint32 last = qMin(p.wordIndex(end - 1), quint32(MemoryImage::ProgramWords - 1));
    quint64 words = 0;
    for (quint32 i = first; i <= last && first <= last; ++i) {
        // A word counts as data when any bit that blankValue covers is cleared: with blankValue
        // 0xFF, a word of 0xFF is blank and 0x12 is data.
        if ((image.program()[i] & p.blankValue) != p.blankValue)
            ++words;
    }
    return words * p.safeBytesPerWordFlash();
}

void nameDroppedData(PersonInterface &person, const HexFileReader &reader, const MemoryImage &image,
                     const DeviceProfile &p, const QString &name)
{
    QStringList lines;
    if (const quint64 outside = reader.droppedBytes(); outside > 0) {
        const MemoryRange span = reader.droppedFileSpan();
        // The span's end is exclusive, so the last address shown is end - 1.
        lines << QStringLiteral("%1 byte(s) at file addresses %2 to %3 lie outside the device's "
                                "memory.")
                     .arg(outside)
                     .arg(hex(span.start), hex(span.end - 1));
    }
    if (const quint64 inside = bootloaderBytes(image, p); inside > 0) {
        const MemoryRange region = p.protectedRegion();
        lines << QStringLiteral("%1 byte(s) lie in the bootloader [%2, %3), which is never "
                                "written.")
                     .arg(inside)
                     .arg(hex(region.start), hex(region.end));
    }
    if (lines.isEmpty())
        return;
    const QString text = QStringLiteral("%1 holds data that will not be written:\n").arg(name)
        + lines.join(u'\n');
    qCWarning(lcImported).noquote() << text;
    person.warning(QStringLiteral("Firmware Data Not Written"), text);
}

} // namespace

Result completeImportedImage(MarkerSession &session, const HexFileReader &reader,
                             MemoryImage &image, const QString &shownName, ImportedImage *facts)
{
    PersonInterface &person = session.person();
    const DeviceProfile &p = session.profile();
    const QString name = QDir::toNativeSeparators(shownName);
    if (!image.hasProgramData()) {
        const QString why =
            QStringLiteral("%1 holds no program data for this device: writing it would leave "
                           "the marker without firmware.")
                .arg(name);
        qCWarning(lcImported).noquote() << why;
        person.status(QStringLiteral("Failed to import: ") + why);
        person.warning(QStringLiteral("Failed to import"), why);
        return Result::ImportFailed;
    }
    nameDroppedData(person, reader, image, p, name);

    const QByteArray &marker = session.markerEeprom();
    const std::vector<bool> &given = reader.eepromGiven();
    // Bytes the file gave stay as they are. The rest come from the marker, or become 0xFF beyond
    // what is known: with 128 known bytes, bytes 128 and up become 0xFF.
    for (int i = 0; i < MemoryImage::EepromBytes; ++i) {
        if (std::size_t(i) < given.size() && given[std::size_t(i)])
            continue;
        image.eeprom()[i] = i < marker.size() ? quint8(marker.at(i)) : 0xFFu;
    }
    if (facts)
        facts->givesSettings = p.hasEeprom() && reader.hasEepromData();
    return Result::Success;
}
