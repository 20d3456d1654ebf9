#pragma once

#include "deviceprofile.h"
#include "linkclock.h"
#include "markercontroller.h"
#include "markersession.h"
#include "memoryrange.h"
#include "result.h"
#include "scriptedperson.h"
#include "simdevice.h"
#include "simmarker.h"
#include "simserialline.h"

#include <QByteArray>
#include <QList>

#include <functional>

// One row of devices.db with what its simulated bootloader reports about itself.
struct SimRow
{
    const char *name;
    quint32 deviceId;
    int family;
    MemoryRange bootloader;
    quint16 commandMask;
};

QList<SimRow> simRows();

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
                    SimMarker::Contents contents = SimMarker::Contents::AsShipped, Time time = Time::Virtual);

    // A row of devices.db (adjusted by the caller), simulated and connected at 115200 baud:
    // the profile is the database's with the bootloader's own report, as after a connect.
    explicit SimRig(const SimRow &row, const std::function<void(DeviceProfile &)> &adjust = {},
                    SimMarker::Contents contents = SimMarker::Contents::Erased);

    // Open, hold in reset with BREAK, release into the bootloader, synchronise.
    BootInfo connect(int syncRetries = 2);

    // One exchange; the reply payload, or the failure code in *result.
    QByteArray exchange(const QByteArray &payload, Result *result = nullptr, int retries = 0,
                        int timeoutMs = 100);

    static DeviceProfile rowProfile(const SimRow &row,
                                    const std::function<void(DeviceProfile &)> &adjust,
                                    bool *found);
    static SimDevice simDeviceFor(const DeviceProfile &p, const SimRow &row);

    // Payloads of the requests the tool wrote since the last clear (frames unescaped, CRC
    // removed). Only requests of the given command when one is named.
    QList<QByteArray> requests(int command = -1) const;
    static QList<QByteArray> payloadsOf(const QByteArray &bytes);

    static quint32 addressOf(const QByteArray &payload);
    static quint32 count16Of(const QByteArray &p) { return quint8(p.at(5)) | (quint8(p.at(6)) << 8); }
    static quint32 count8Of(const QByteArray &p) { return quint8(p.at(5)); }

    // A word pattern that is never blank and differs from word to word.
    static quint32 patternWord(quint32 index, quint32 blank)
    {
        return ((index * 2654435761u) ^ 0x5A5A1234u) & blank & ~1u;
    }

    // Every program word of the simulated marker set to the pattern, bootloader included.
    void fillProgramWithPattern();

    // Reads all of program memory once and forgets the requests: a fresh link starts with
    // small reads and doubles them as they get through, so after this one they are as large
    // as the reader's maximum packet size allows (set that first).
    void growReadsToFullSize();
    // The same for every kind of request (reads, CRC requests, EEPROM and program-memory
    // writes, whose sizes follow the profile): for tests of how a clean line cuts work into
    // requests of full size. The simulated memory is left as it was.
    void growRequestsToFullSize();

    // The simulator's program word at a device address, masked to the word's bits.
    quint32 simWord(quint32 address) const;

private:
    // As the window does: timers of a test (an abort, a late byte) fire while the link waits.
    void serveEventsWhileWaiting();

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
