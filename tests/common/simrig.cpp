/*
 * Builds the test rigs that join a marker session to a simulated marker through an in-process
 * serial line, and reads back what the tool wrote on that line. The device constructor leaves the
 * port closed. The row constructor looks the row up in the built catalog, builds a matching
 * simulated device, opens the link at 115200 baud, identifies the bootloader and installs the
 * row's profile. The line records every write: payloadsOf unframes those bytes and requests
 * filters the payloads by command byte. The growing helpers run whole operations until the link's
 * request sizes reach their largest, then clear the recorded events so a test sees only its own
 * traffic.
 */
#include "simrig.h"

#include "bootlink.h"
#include "devicecatalog.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "lineadaptation.h"

#include <QCoreApplication>
#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace {

// Returns ownership in a unique_ptr for the controller and also stores the raw pointer through
// out, so the rig can read the line's events later; out must not be null.
std::unique_ptr<SerialLine> makeLine(SimMarker &marker, LinkClock &clock, SimSerialLine **out)
{
    auto line = std::make_unique<SimSerialLine>(marker, clock);
    *out = line.get();
    return line;
}

} // namespace

// The first row copies the marker board's identity from SimDevice::markerBoard, so it always
// agrees with the simulator; the other rows give the device id, family, bootloader range and
// command mask by hand.
QList<SimRow> simRows()
{
    const SimDevice board = SimDevice::markerBoard();
    return {
        {"marker board Family16", board.deviceId, board.family, board.bootloader,
         board.commandMask},
        {"Family14 with erase", 0x0A1, DeviceFamily::Family14, {0x1F00, 0x2000}, 0x0001},
        {"Family14 without erase", 0x0A2, DeviceFamily::Family14, {0x0F00, 0x1000}, 0x0000},
        {"Family24", 0x0B3, DeviceFamily::Family24, {0x2A400, 0x2AC00}, 0x0001},
        {"Family32", 0x53, DeviceFamily::Family32, {0x1D00C000, 0x1D00F000}, 0x0001},
    };
}

// Time picks the clock: Virtual passes the rig's VirtualClock as a LinkClock, Steady the process's
// steady clock. Members are built in header order, so clock and marker exist before the line that
// uses them; session, link and profile are references into the controller.
SimRig::SimRig(const SimDevice &device, SimMarker::Contents contents, Time time)
    : marker(device, contents)
    , controller(person,
                 makeLine(marker, time == Time::Virtual ? static_cast<LinkClock &>(clock) : LinkClock::steady(),
                          &line))
    , session(controller.session())
    , link(session.link())
    , profile(session.profile())
{
    serveEventsWhileWaiting();
}

// found and m_rowProfile are declared before marker, so the lookup runs first and the simulated
// device is built from its result; this constructor always runs on the virtual clock.
SimRig::SimRig(const SimRow &row, const std::function<void(DeviceProfile &)> &adjust,
               SimMarker::Contents contents)
    : m_rowProfile(rowProfile(row, adjust, &found))
    , marker(simDeviceFor(m_rowProfile, row), contents)
    , controller(person, makeLine(marker, clock, &line))
    , session(controller.session())
    , link(session.link())
    , profile(session.profile())
{
    serveEventsWhileWaiting();
    link.port()->setBaudRate(115200);
    link.open();
    // Two sync retries; connected is true only if the bootloader answered and reported exactly the
    // row's bootloader range, so a test can check it before relying on the rig.
    const BootInfo info = link.readBootInfo(2);
    connected = info.answered() && info.startBootloader == row.bootloader.start
        && info.endBootloader == row.bootloader.end;
    // The session's profile becomes the row's, with the row's bootloader range and the caller's
    // adjustment, as after a connect.
    profile = m_rowProfile;
    // As a connect would: a bootloader that stalls is reset and must be this one again.
    session.lineAdaptation().connected(info, {info.deviceId, 0});
    // Caps the reader's request size; growReadsToFullSize depends on this being set before it
    // runs.
    session.reader().setMaxPacketSize(14336);
    // Drops the identification traffic above, so requests() starts empty for the test.
    line->clearEvents();
}

// Only the line procedure, in the order open, reset, BREAK, release, then sync; no catalog lookup,
// and the profile is not touched.
BootInfo SimRig::connect(int syncRetries)
{
    link.open();
    link.assertReset();
    link.assertBreak();
    link.releaseIntoBootloader();
    return link.readBootInfo(syncRetries);
}

// Frames the payload itself and runs one transaction. On any result other than Success the reply
// is thrown away and an empty array returned, so a caller that needs the cause must pass result.
QByteArray SimRig::exchange(const QByteArray &payload, Result *result, int retries, int timeoutMs)
{
    QByteArray reply;
    const Result r = link.transaction(BootLink::framePacket(payload), reply, retries, timeoutMs);
    if (result)
        *result = r;
    return r == Result::Success ? reply : QByteArray();
}

// Looks the row up in the database built into the bin folder and records in found whether it was
// there. It then overwrites the bootloader range and command mask with the row's values before
// adjust runs, so adjust sees those values and may change them. If the lookup fails, p keeps the
// values of a fresh profile.
DeviceProfile SimRig::rowProfile(const SimRow &row,
                                 const std::function<void(DeviceProfile &)> &adjust, bool *found)
{
    DeviceProfile p;
    DeviceCatalog catalog;
    catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
    *found = catalog.lookup(p, row.deviceId, row.family).found();
    p.startBootloader = row.bootloader.start;
    p.endBootloader = row.bootloader.end;
    p.commandMask = row.commandMask;
    if (adjust)
        adjust(p);
    return p;
}

// Copies the profile's geometry into a simulated device, with a fixed revision 1 and version 1.5.
// The configuration range is set only when the profile keeps its configuration apart from program
// memory.
SimDevice SimRig::simDeviceFor(const DeviceProfile &p, const SimRow &row)
{
    SimDevice d;
    d.partName = p.partName;
    d.family = p.family;
    d.deviceId = quint16(row.deviceId);
    d.revision = 1;
    d.majorVersion = 1;
    d.minorVersion = 5;
    d.commandMask = row.commandMask;
    d.bootInfoHasDeviceId = true;
    d.bootloader = row.bootloader;
    d.bytesPerWordFlash = p.bytesPerWordFlash;
    d.writeBlockSize = p.writeBlockSize;
    d.eraseBlockSize = p.eraseBlockSize;
    d.flash = {p.startFlash, p.endFlash};
    d.eeprom = {p.startEeprom, p.endEeprom};
    if (p.configSeparate())
        d.config = {p.startConfig, p.endConfig};
    d.user = {p.startUser, p.endUser};
    d.gpr = {p.startGpr, p.endGpr};
    return d;
}

// Looks only at Write events. A negative command keeps every payload; otherwise only payloads
// whose first byte equals command are kept, and an empty payload never matches.
QList<QByteArray> SimRig::requests(int command) const
{
    QList<QByteArray> out;
    for (const SimSerialLine::LineEvent &e : line->events()) {
        if (e.kind != SimSerialLine::LineEvent::Write)
            continue;
        for (const QByteArray &payload : payloadsOf(e.data)) {
            if (command < 0 || (!payload.isEmpty() && quint8(payload.at(0)) == command))
                out.append(payload);
        }
    }
    return out;
}

// STX starts a frame and also restarts it, dropping any partial body. Bytes outside a frame are
// skipped, DLE takes the next byte literally, and ETX ends the frame. The last two body bytes are
// removed as the CRC, and a body shorter than two bytes gives no payload. Example: STX, 0x01, DLE,
// ETX, c1, c2, ETX yields the two-byte payload 0x01 followed by the ETX byte.
QList<QByteArray> SimRig::payloadsOf(const QByteArray &bytes)
{
    QList<QByteArray> out;
    QByteArray body;
    bool inFrame = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == BootControl::STX) {
            inFrame = true;
            body.clear();
        } else if (!inFrame) {
            continue;
        } else if (c == BootControl::DLE && i + 1 < bytes.size()) {
            body.append(bytes.at(++i));
        } else if (c == BootControl::ETX) {
            inFrame = false;
            if (body.size() >= 2)
                out.append(body.left(body.size() - 2));
        } else {
            body.append(c);
        }
    }
    return out;
}

// Little-endian address from payload bytes 1 to 4, after the command byte; bytes 00 7C 00 00 give
// 0x7C00. The payload must hold at least five bytes.
quint32 SimRig::addressOf(const QByteArray &payload)
{
    quint32 a = 0;
    for (int i = 0; i < 4; ++i)
        a |= quint32(quint8(payload.at(1 + i))) << (8 * i);
    return a;
}

// Walks every program word the simulator holds, so the bootloader region is overwritten too; the
// pattern is masked with the current profile's blank value, so the profile must be set first.
void SimRig::fillProgramWithPattern()
{
    SimMemory &memory = marker.memory();
    for (quint32 i = 0; i < memory.programWordCount(); ++i)
        memory.setProgramWord(i, patternWord(i, profile.blankValue));
}

void SimRig::growReadsToFullSize()
{
    // One word for each index from startFlash up to the last address below endFlash, both ends
    // included.
    std::vector<quint32> words(profile.wordIndex(profile.endFlash - 1) - profile.wordIndex(profile.startFlash) + 1);
    session.reader().readFlash(words, profile.startFlash, profile.endFlash);
    line->clearEvents();
}

// Keeps a copy of the simulated memory and restores it at the end, so writes made only to grow the
// request sizes leave no trace in the simulator.
void SimRig::growRequestsToFullSize()
{
    const SimMemory kept = marker.memory();
    LineAdaptation &adaptation = session.lineAdaptation();
    using Request = LineAdaptation::Request;
    // True once each of the five request kinds has reached its largest size.
    const auto grown = [&] {
        for (Request kind : {Request::FlashRead, Request::EepromRead, Request::BlockCrc,
                             Request::FlashWrite, Request::EepromWrite}) {
            if (adaptation.size(kind).bytes() < adaptation.size(kind).largest())
                return false;
        }
        return true;
    };
    // A blank image with the pattern written only below the protected region; from
    // protectedRegion().start upward it stays blank.
    MemoryImage image(&profile);
    image.blank();
    for (quint32 a = profile.startFlash; a < profile.protectedRegion().start; a = profile.nextWordAddress(a))
        image.setProgramWord(profile.wordIndex(a), patternWord(profile.wordIndex(a), profile.blankValue));
    // Every kind doubles with each request that gets through until it is at its largest.
    for (int round = 0; round < 12 && (round == 0 || !grown()); ++round) {
        growReadsToFullSize();
        if (profile.hasEeprom()) {
            // The span covers the image's whole EEPROM store, and what is read is written back
            // unchanged.
            const std::span<quint32> eeprom(image.eeprom(), std::size_t(MemoryImage::EepromBytes));
            session.reader().readEeprom(eeprom, profile.startEeprom, profile.endEeprom);
            session.writer().writeEeprom(eeprom, profile.startEeprom, profile.endEeprom);
        }
        session.writer().writeFlash(image, profile.startFlash, profile.endFlash);
        session.verifier().verify(image, profile.startFlash, profile.endFlash);
    }
    marker.memory() = kept;
    line->clearEvents();
}

// An address outside the simulator's program memory has a negative index and reads as the blank
// value; inside, the word is masked with blankValue.
quint32 SimRig::simWord(quint32 address) const
{
    const qint64 index = marker.memory().programIndex(address);
    return index < 0 ? profile.blankValue
                     : marker.memory().programWord(quint32(index)) & profile.blankValue;
}

void SimRig::serveEventsWhileWaiting()
{
    link.setIdleHook([] { QCoreApplication::processEvents(); });
}
