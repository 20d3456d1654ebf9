#pragma once

#include "bootlink.h"
#include "bootpacket.h"
#include "devicecatalog.h"
#include "devicereader.h"
#include "deviceprofile.h"
#include "markercontroller.h"
#include "markersession.h"
#include "memoryimage.h"
#include "scriptedperson.h"
#include "simdevice.h"
#include "simmarker.h"
#include "simserialline.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One row of devices.db with what its simulated bootloader reports about itself.
struct SimRow
{
    const char *name;
    quint32 deviceId;
    int family;
    MemoryRange bootloader;
    quint16 commandMask;
};

inline QList<SimRow> simRows()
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

// A marker session wired to a simulated marker through the in-process line: the one way tests
// reach a link, the operations and the workflows. The line runs on the rig's virtual clock:
// replies come at line rate, yet no test waits for real (a time-out costs no real time). A
// rig on the steady clock is there for the few tests that need real time to pass.
//
//     SimRig rig;                 // the marker's board as shipped, the port not yet opened
//     rig.connect();              // line procedures only: open, reset, BREAK, sync
//     SimRig rig(simRows()[3]);   // a row of devices.db, connected and identified
class SimRig
{
public:
    enum class Time { Virtual, Steady };

    // A simulated device; the session's port is closed and its profile empty.
    explicit SimRig(const SimDevice &device = SimDevice::markerBoard(),
                    SimMarker::Contents contents = SimMarker::Contents::AsShipped, Time time = Time::Virtual)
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

    // A row of devices.db (adjusted by the caller), simulated and connected at 115200 baud:
    // the profile is the database's with the bootloader's own report, as after a connect.
    explicit SimRig(const SimRow &row, const std::function<void(DeviceProfile &)> &adjust = {},
                    SimMarker::Contents contents = SimMarker::Contents::Erased)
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
        const BootInfo info = link.readBootInfo(2);
        connected = info.answered() && info.startBootloader == row.bootloader.start
            && info.endBootloader == row.bootloader.end;
        profile = m_rowProfile;
        session.reader().setMaxPacketSize(14336);
        line->clearEvents();
    }

    // Open, hold in reset with BREAK, release into the bootloader, synchronise.
    BootInfo connect(int syncRetries = 2)
    {
        link.open();
        link.assertReset();
        link.assertBreak();
        link.releaseIntoBootloader();
        return link.readBootInfo(syncRetries);
    }

    // One exchange; the reply payload, or the failure code in *result.
    QByteArray exchange(const QByteArray &payload, Result *result = nullptr, int retries = 0,
                        int timeoutMs = 100)
    {
        QByteArray reply;
        const Result r =
            link.transaction(BootLink::framePacket(payload), reply, retries, timeoutMs);
        if (result)
            *result = r;
        return r == Result::Success ? reply : QByteArray();
    }

    static DeviceProfile rowProfile(const SimRow &row,
                                    const std::function<void(DeviceProfile &)> &adjust,
                                    bool *found)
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

    static SimDevice simDeviceFor(const DeviceProfile &p, const SimRow &row)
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

    // Payloads of the requests the tool wrote since the last clear (frames unescaped, CRC
    // removed). Only requests of the given command when one is named.
    QList<QByteArray> requests(int command = -1) const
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

    static QList<QByteArray> payloadsOf(const QByteArray &bytes)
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

    static quint32 addressOf(const QByteArray &payload)
    {
        quint32 a = 0;
        for (int i = 0; i < 4; ++i)
            a |= quint32(quint8(payload.at(1 + i))) << (8 * i);
        return a;
    }
    static quint32 count16Of(const QByteArray &p) { return quint8(p.at(5)) | (quint8(p.at(6)) << 8); }
    static quint32 count8Of(const QByteArray &p) { return quint8(p.at(5)); }

    // A word pattern that is never blank and differs from word to word.
    static quint32 patternWord(quint32 index, quint32 blank)
    {
        return ((index * 2654435761u) ^ 0x5A5A1234u) & blank & ~1u;
    }

    // Every program word of the simulated marker set to the pattern, bootloader included.
    void fillProgramWithPattern()
    {
        SimMemory &memory = marker.memory();
        for (quint32 i = 0; i < memory.programWordCount(); ++i)
            memory.setProgramWord(i, patternWord(i, profile.blankValue));
    }

    // The simulator's program word at a device address, masked to the word's bits.
    quint32 simWord(quint32 address) const
    {
        const qint64 index = marker.memory().programIndex(address);
        return index < 0 ? profile.blankValue
                         : marker.memory().programWord(quint32(index)) & profile.blankValue;
    }

private:
    // As the window does: timers of a test (an abort, a late byte) fire while the link waits.
    void serveEventsWhileWaiting()
    {
        link.setIdleHook([] { QCoreApplication::processEvents(); });
    }

    static std::unique_ptr<SerialLine> makeLine(SimMarker &marker, LinkClock &clock, SimSerialLine **out)
    {
        auto line = std::make_unique<SimSerialLine>(marker, clock);
        *out = line.get();
        return line;
    }

public:
    bool found = false;
    bool connected = false;

private:
    DeviceProfile m_rowProfile;

public:
    VirtualClock clock; // before the line that runs on it
    SimMarker marker;
    SimSerialLine *line = nullptr;
    ScriptedPerson person;
    // The one thing a front end builds: the session and every workflow on it.
    MarkerController controller;
    MarkerSession &session;
    BootLink &link;
    DeviceProfile &profile;
};
