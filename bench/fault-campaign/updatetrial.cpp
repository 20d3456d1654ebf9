#include "updatetrial.h"

#include "connectionworkflow.h"
#include "deviceprofile.h"
#include "firmwarecodec.h"
#include "firmwareupdate.h"
#include "hexfilereader.h"
#include "heximportstep.h"
#include "markercontroller.h"
#include "markersession.h"
#include "markersettingsmodel.h"
#include "memoryimage.h"
#include "simdevicecatalog.h"
#include "simmarker.h"
#include "watchingperson.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>

namespace Campaign {

namespace {

const QString SampleFirmware = QStringLiteral(TESSARY_SAMPLES_DIR "/sample-firmware.tff");

// What the marker held before the update, for the memories it must leave alone.
struct MemoryState
{
    QList<quint32> program;
    QByteArray eeprom;
    QByteArray config;

    explicit MemoryState(const SimMemory &m) : eeprom(m.eeprom()), config(m.config())
    {
        program.reserve(m.programWordCount());
        for (quint32 i = 0; i < m.programWordCount(); ++i)
            program.append(m.programWord(i));
    }
};

// The firmware as the update's import makes it of the sample file: decoded, read, and its
// reset vector moved to enter the bootloader.
bool sampleImage(const DeviceProfile &p, MemoryImage &image, QString *why)
{
    QFile file(SampleFirmware);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = SampleFirmware + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QByteArray hex;
    if (!FirmwareCodec::decode(file, hex, why))
        return false;
    QBuffer buffer(&hex);
    buffer.open(QIODevice::ReadOnly);
    image.blank();
    HexFileReader reader;
    if (reader.importFrom(buffer, SampleFirmware, image, p) != HexFileReader::Success) {
        *why = reader.errorText();
        return false;
    }
    return p.remapResetVector(image, why);
}

// Random words in every program word below the bootloader's blocks, and in every other trial
// over those blocks too, as a firmware built without regard to the bootloader has: the update
// must pass them by. On Family24 the firmware starts with a jump and leaves the two words below
// the bootloader free, where the remap moves that jump, as a firmware built for a bootloader
// does.
bool randomImage(const DeviceProfile &p, QRandomGenerator &random, MemoryImage &image, QString *why)
{
    image.blank();
    const quint32 top = random.bounded(2) ? p.protectedRegion().end : p.protectedRegion().start;
    for (quint32 a = p.startFlash; a < top; a = p.nextWordAddress(a))
        image.setProgramWord(p.wordIndex(a), random.generate() & p.blankValue);
    if (p.family == DeviceFamily::Family24) {
        const quint32 below = p.wordIndex(p.startBootloader);
        image.setProgramWord(below - 1, p.blankValue);
        image.setProgramWord(below - 2, p.blankValue);
        const quint32 entry = 0x200;
        image.setProgramWord(0, 0x040000 | (entry & 0xFFFE));
        image.setProgramWord(1, (entry >> 16) & 0x7F);
    }
    return p.remapResetVector(image, why);
}

// Junk in the EEPROM, before the connect reads it: the update writes the firmware's
// defaults where they differ from what it read, so a byte it skips shows.
void scrambleEeprom(QRandomGenerator &random, SimMemory &memory)
{
    for (char &c : memory.eeprom())
        c = char(random.bounded(256));
}

// Junk where the firmware goes, so that a block the update skips shows.
void scrambleProgram(const DeviceProfile &p, QRandomGenerator &random, SimMemory &memory)
{
    const quint32 top = p.protectedRegion().start;
    for (quint32 a = p.startFlash; a < top; a = p.nextWordAddress(a)) {
        const qint64 index = memory.programIndex(a);
        if (index >= 0)
            memory.setProgramWord(quint32(index), random.generate() & p.blankValue);
    }
}

// How the marker differs from what the update was to leave there; empty when it does not.
QString wrongMemory(const DeviceProfile &p, const WriteOptions &options, const MemoryImage &wanted,
                    const SimMemory &after, const MemoryState &before)
{
    // Without Write Config the configuration page at the top of program memory stays as it was.
    quint32 end = p.endFlash;
    if (!options.writeConfig && p.configInFlash())
        end -= p.eraseBlockSize;
    const MemoryRange kept = p.protectedRegion();
    int wrongWords = 0;
    quint32 first = 0;
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        const qint64 index = after.programIndex(a);
        if (kept.contains(a) || index < 0)
            continue;
        const quint32 want =
            (a < end ? wanted.programWord(p.wordIndex(a)) : before.program[index]) & p.blankValue;
        if ((after.programWord(quint32(index)) & p.blankValue) != want && wrongWords++ == 0)
            first = a;
    }
    QStringList problems;
    if (wrongWords)
        problems << QStringLiteral("%1 program word(s) wrong, first at %2h")
                        .arg(wrongWords)
                        .arg(first, 0, 16);

    QByteArray eeprom = before.eeprom;
    if (options.writeEeprom && p.hasEeprom()) {
        const qsizetype size = std::min<qsizetype>(eeprom.size(), MemoryImage::EepromBytes);
        for (qsizetype i = 0; i < size; ++i)
            eeprom[i] = char(wanted.eepromByte(quint32(i)));
    }
    if (after.eeprom() != eeprom)
        problems << QStringLiteral("EEPROM not the firmware's");
    if (!options.writeConfig && after.config() != before.config)
        problems << QStringLiteral("configuration changed");
    return problems.join(QStringLiteral(", "));
}

} // namespace

UpdateTarget updateTarget(quint32 seed)
{
    return UpdateTarget(seed % 3);
}

QString updateTargetName(UpdateTarget target)
{
    static const char *names[] = {"board", "Family24", "Family32"};
    return QString::fromLatin1(names[int(target)]);
}

SimDevice updateTargetDevice(UpdateTarget target, QString *problem)
{
    problem->clear();
    SimDevice device = SimDevice::markerBoard();
    if (target == UpdateTarget::Family24)
        simDeviceFromCatalog(0x0B3, DeviceFamily::Family24, &device, problem,
                             {QStringLiteral(TESSARY_BIN_DIR)});
    else if (target == UpdateTarget::Family32)
        simDeviceFromCatalog(0x53, DeviceFamily::Family32, &device, problem,
                             {QStringLiteral(TESSARY_BIN_DIR)});
    return device;
}

Outcome runUpdate(MarkerController &controller, SimMarker &marker, WatchingPerson &person,
                  QRandomGenerator &random, UpdateTarget target, qint32 baud,
                  const std::function<void()> &injectFaults)
{
    MarkerSession &session = controller.session();
    ConnectionWorkflow &connection = controller.connection();
    connection.setPortLister([] {
        return QList<PortEntry>{{QStringLiteral("sim"), QStringLiteral("USB Serial Port (sim)")}};
    });
    connection.options().bootloadBaudRate = baud;
    FirmwareUpdate &update = controller.firmwareUpdate();
    scrambleEeprom(random, marker.memory());
    if (connection.connect() != Result::Success
        || session.profile().partName != marker.device().partName)
        return Outcome::loud(QStringLiteral("no clean connect"));

    // A copy: the reconnect that ends an update identifies the marker anew.
    const DeviceProfile p = session.profile();
    MemoryImage wanted(&session.profile());
    QString why;
    if (!(target == UpdateTarget::Board ? sampleImage(p, wanted, &why)
                                        : randomImage(p, random, wanted, &why)))
        return Outcome::loud(QStringLiteral("no firmware to write: ") + why);
    scrambleProgram(p, random, marker.memory());
    const MemoryState before(marker.memory());
    injectFaults();

    Result result;
    if (target == UpdateTarget::Board) {
        result = update.updateFirmware(SampleFirmware);
    } else {
        session.deviceImage() = wanted;
        result = update.writeImage(nullptr);
    }
    const QString wrong = wrongMemory(p, session.writeOptions(), wanted, marker.memory(), before);
    if (result != Result::Success)
        return Outcome::loud(
            QStringLiteral("update failed (%1): %2")
                .arg(person.lastStatus, wrong.isEmpty() ? QStringLiteral("memory right") : wrong));
    if (!wrong.isEmpty())
        return Outcome::silent(
            wrong + (update.lastCancelled() ? QStringLiteral(" (cancelled)") : QString()));
    return {};
}

} // namespace Campaign
