/*
 * Runs one seeded fault trial against a simulated marker on a virtual clock and sorts its ending
 * into a Class. A Trial builds the simulator, a controller that reaches it over a watched serial
 * line, and a generator seeded from the kind and seed. It connects cleanly, then injectFaults
 * draws the faults and counts requests from that point, and one action runs. A failure the code
 * reports is loud, wrong memory after a reported success is silent, and a TrialHung thrown during
 * the run becomes a hang. run then adds the rate, the fault bits that struck, and the virtual
 * times.
 */
#include "trial.h"

#include "bootlink.h"
#include "deviceactions.h"
#include "deviceprofile.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "faultdraw.h"
#include "imageslots.h"
#include "result.h"
#include "connectionworkflow.h"
#include "markercontroller.h"
#include "markersession.h"
#include "memoryimage.h"
#include "simmarker.h"
#include "trialseed.h"
#include "updatetrial.h"
#include "watchedline.h"
#include "watchingperson.h"

#include <QRandomGenerator>

#include <vector>

namespace Campaign {

namespace {

constexpr qint32 Baud = 115200;

using CampaignCommon::TrialHung;

// The trial's random sequence: each kind is a stream of its own.
quint32 mixed(quint32 seed, Kind kind)
{
    // trialRate builds its own generator from this same value, so it can report a trial's rate
    // without running the trial.
    return CampaignCommon::trialSeed(seed, quint64(kind));
}

class Trial
{
public:
    Trial(Kind kind, quint32 seed, const Watchdog &watchdog)
        : m_kind(kind)
        , m_seed(seed)
        , m_random(mixed(seed, kind))
        , m_watch(watchdog, m_clock)
        , m_marker(deviceOf(kind, seed, &m_deviceProblem))
        , m_controller(m_person, makeLine())
        , m_session(m_controller.session())
    {
        // drawRate is the first draw from m_random: nothing in the initializers draws from it.
        // trialRate makes that same first draw and so returns this rate.
        m_rate = drawRate(m_random);
        m_session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        // The watch is consulted while the link idles as well as on each use of the line
        // (makeLine), so a link waiting on a muted or stalled device still reaches it.
        m_session.link().setIdleHook([this] { check(); });
        m_session.link().port()->setBaudRate(Baud);
        ConnectionWorkflow &connection = m_controller.connection();
        connection.choosePort(QStringLiteral("sim"));
        // The bootload speed is the one the port was opened at, so switching to the bootloader
        // leaves the baud rate as it is.
        connection.options().bootloadBaudRate = Baud;
    }

    Outcome run()
    {
        Outcome out;
        try {
            // A TrialHung thrown at any depth of the action ends up here, and the hang keeps its
            // reason as the detail.
            out = runKind();
        } catch (const TrialHung &hung) {
            out.cls = Class::Hang;
            out.detail = hung.why;
        }
        out.rate = m_rate;
        out.hits = hits();
        out.virtualMs = m_clock.nowMs();
        // m_actionStartMs stays -1 when faults were never injected, for example after a device
        // problem or a failed clean connect. The action time is then 0.
        out.actionMs = m_actionStartMs < 0 ? 0 : out.virtualMs - m_actionStartMs;
        // Any request that reached the bootloader's erase blocks outranks Ok, loud and silent
        // outcomes, but a hang keeps its class.
        if (out.cls != Class::Hang && m_marker.bootloaderTouches() > 0) {
            out.cls = Class::BootloaderTouch;
            out.detail = QStringLiteral("%1 request(s) reached the bootloader's erase blocks")
                             .arg(m_marker.bootloaderTouches());
        }
        return out;
    }

private:
    // Static because it runs in the member initializer list. It writes its problem into
    // m_deviceProblem, which is declared and built before m_marker. For kinds other than Update
    // the problem stays empty.
    static SimDevice deviceOf(Kind kind, quint32 seed, QString *problem)
    {
        if (kind == Kind::Update)
            return updateTargetDevice(updateTarget(seed), problem);
        return SimDevice::markerBoard();
    }

    std::unique_ptr<SerialLine> makeLine()
    {
        // Uses m_marker and m_clock, which are both declared before m_controller and so exist when
        // the controller's initializer calls this.
        return std::make_unique<WatchedLine>(std::make_unique<SimSerialLine>(m_marker, m_clock),
                                             [this] { check(); });
    }

    void check() { m_watch.check(); }

    void injectFaults(RequestSpan span)
    {
        // drawFaults places its faults relative to this request count, so requests made before
        // this point never meet a fault.
        m_firstRequest = int(m_marker.engine().stats().requests);
        // hits() compares against this count, so the clean connect's autobaud lock does not count
        // as a silent STX that struck.
        m_autobaudLocksBefore = m_marker.engine().stats().autobaudLocks;
        m_faults = drawFaults(m_random, m_rate, m_seed, m_firstRequest, span);
        m_marker.setFaults(m_faults);
        m_actionStartMs = m_clock.nowMs();
    }

    // The memory actions start from a marker connected over a clean line.
    bool connectClean(QString *why)
    {
        if (m_controller.connection().connect() != Result::Success
            || m_session.profile().partName != m_marker.device().partName) {
            *why = QStringLiteral("no clean connect");
            return false;
        }
        return true;
    }

    // Checks run in a fixed order. A device problem ends the trial first. Connect is faulted from
    // its very first byte. Update makes its own clean connect and calls back for its faults. The
    // memory actions need the clean connect below.
    Outcome runKind()
    {
        Outcome out;
        if (!m_deviceProblem.isEmpty())
            return Outcome::loud(m_deviceProblem);
        if (m_kind == Kind::Connect)
            return connect();
        if (m_kind == Kind::Update)
            return runUpdate(m_controller, m_marker, m_person, m_random, updateTarget(m_seed), Baud,
                             [this] { injectFaults(UpdateSpan); });
        if (!connectClean(&out.detail))
            return Outcome::loud(out.detail); // before any fault: the campaign's report shows it
        switch (m_kind) {
        case Kind::Write:
            return writeAndVerify();
        case Kind::Read:
            return readDevice();
        case Kind::Eeprom:
            return eepromRoundTrip();
        // Connect and Update have already returned above; they are listed so the switch names
        // every Kind.
        case Kind::Connect:
        case Kind::Update:
            break;
        }
        return out;
    }

    Outcome connect()
    {
        injectFaults(ConnectSpan);
        const Result r = m_controller.connection().connect();
        if (r != Result::Success)
            return Outcome::loud(QStringLiteral("connect failed"));
        const DeviceProfile &p = m_session.profile();
        const SimDevice &d = m_marker.device();
        // Success alone is not enough: the profile must match the simulated part's name and its
        // bootloader bounds too.
        if (p.partName == d.partName && p.startBootloader == d.bootloader.start
            && p.endBootloader == d.bootloader.end)
            return {};
        const QString what = QStringLiteral("connected as \"%1\", bootloader [%2, %3)")
                                 .arg(p.partName)
                                 .arg(p.startBootloader, 0, 16)
                                 .arg(p.endBootloader, 0, 16);
        // A wrong identity the person was warned about counts as loud. One accepted without any
        // warning counts as silent corruption.
        if (!m_person.warnings.isEmpty())
            return Outcome::loud(what + QStringLiteral(", warned: ")
                                 + m_person.warnings.join(u'|'));
        return Outcome::silent(what);
    }

    Outcome writeAndVerify()
    {
        const DeviceProfile &p = m_session.profile();
        MemoryImage image(&p);
        image.blank();
        // One to four runs of random words below the bootloader's blocks, as firmware lies.
        const quint32 top = p.protectedRegion().start;
        const int runs = 1 + int(m_random.bounded(4));
        for (int i = 0; i < runs; ++i) {
            // The start is forced even, so a draw of 0x1235 gives 0x1234.
            const quint32 start = m_random.bounded(top) & ~1u;
            // Lengths are even and run from 2 to 16384. The loop below cuts each run off at top,
            // so no word is set in the bootloader's blocks.
            const quint32 length = 2 + (m_random.bounded(16384u) & ~1u);
            for (quint32 a = start; a < qMin(top, start + length); a = p.nextWordAddress(a))
                image.setProgramWord(p.wordIndex(a), m_random.bounded(p.blankValue + 1ull));
        }
        // EEPROM and configuration are copied before any fault, so a change found afterwards comes
        // from the action.
        const QByteArray eepromBefore = m_marker.memory().eeprom();
        const QByteArray configBefore = m_marker.memory().config();
        injectFaults(MemoryActionSpan);

        DeviceActions &actions = m_controller.deviceActions();
        if (actions.eraseDevice() != Result::Success)
            return Outcome::loud(QStringLiteral("erase failed"));
        // The busy hold lasts until the function returns, across the write, the verify and the
        // checks after them.
        const auto busy = m_session.holdBusy();
        // A failure says whether the memory was right all the same: what a read-back of a
        // lost acknowledgement could have saved.
        const auto memoryState = [&] {
            quint32 at = 0;
            const int n = wrongProgramWords(image, &at);
            return n ? QStringLiteral("%1 word(s) wrong").arg(n) : QStringLiteral("memory right");
        };
        if (const Result r = m_session.writer().writeFlash(image, p.startFlash, p.endFlash);
            r != Result::Success)
            return Outcome::loud(
                QStringLiteral("write failed (%1), %2").arg(int(r)).arg(memoryState()));
        if (const Result r = m_session.verifier().verify(image, p.startFlash, p.endFlash);
            r != Result::Success)
            return Outcome::loud(
                QStringLiteral("verify failed (%1), %2").arg(int(r)).arg(memoryState()));

        // Write and verify both reported success, so any mismatch still left is one no report
        // showed.
        quint32 first = 0;
        const int wrong = wrongProgramWords(image, &first);
        if (wrong)
            return Outcome::silent(QStringLiteral("%1 program word(s) wrong, first at %2h")
                                       .arg(wrong)
                                       .arg(first, 0, 16));
        if (m_marker.memory().eeprom() != eepromBefore || m_marker.memory().config() != configBefore)
            return Outcome::silent(QStringLiteral("EEPROM or configuration changed"));
        return {};
    }

    // Program words outside the bootloader's blocks that differ from the image.
    int wrongProgramWords(const MemoryImage &image, quint32 *first) const
    {
        const DeviceProfile &p = m_session.profile();
        const MemoryRange kept = p.protectedRegion();
        int wrong = 0;
        for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
            if (kept.contains(a))
                continue;
            const quint32 want = image.programWord(p.wordIndex(a)) & p.blankValue;
            // first is set only at the first mismatch: mismatches at 0x100 and 0x200 give 2, with
            // first at 0x100.
            if (want != simWord(a) && wrong++ == 0)
                *first = a;
        }
        return wrong;
    }

    Outcome readDevice()
    {
        SimMemory &memory = m_marker.memory();
        const DeviceProfile &p = m_session.profile();
        // Every program word and EEPROM byte is filled with random values before the faults, so a
        // read that returns stale or blank data cannot match by chance.
        for (quint32 i = 0; i < memory.programWordCount(); ++i)
            memory.setProgramWord(i, m_random.bounded(p.blankValue + 1ull));
        for (char &c : memory.eeprom())
            c = char(m_random.bounded(256));
        injectFaults(MemoryActionSpan);

        if (m_controller.deviceActions().readDevice() != Result::Success)
            return Outcome::loud(QStringLiteral("Read Device failed"));
        const MemoryImage &image = m_session.deviceImage();
        int wrong = 0;
        for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a))
            wrong += (image.programWord(p.wordIndex(a)) & p.blankValue) != simWord(a);
        for (quint32 i = 0; i < p.endEeprom - p.startEeprom; ++i)
            wrong += (image.eepromByte(i) & 0xFF) != quint8(memory.eeprom().at(i));
        for (quint32 offset = 0; offset < p.endConfig - p.startConfig; ++offset) {
            // Each configuration slot holds two bytes, low byte at the even offset. Offset 5 reads
            // the high byte of slot 2.
            const quint32 slot = image.configSlot(offset / 2);
            const quint32 byte = (offset % 2 ? slot >> 8 : slot) & 0xFF;
            // Offsets past the end of the simulator's configuration are not counted.
            wrong += offset < quint32(memory.config().size()) && byte != quint8(memory.config().at(offset));
        }
        if (wrong)
            return Outcome::silent(QStringLiteral("%1 value(s) read wrong").arg(wrong));
        return {};
    }

    Outcome eepromRoundTrip()
    {
        const DeviceProfile &p = m_session.profile();
        const quint32 size = p.endEeprom - p.startEeprom;
        std::vector<quint32> sent(size);
        for (quint32 &b : sent)
            b = m_random.bounded(256);
        // 0x100 lies outside the byte range of the values sent.
        std::vector<quint32> back(size, 0x100);
        // The program-memory snapshot is taken before the faults. An EEPROM write that changes
        // flash then shows up at the end.
        const QByteArray programBefore = programWords();
        injectFaults(MemoryActionSpan);

        const auto busy = m_session.holdBusy();
        if (const Result r = m_session.writer().writeEeprom(sent, p.startEeprom, p.endEeprom);
            r != Result::Success)
            return Outcome::loud(QStringLiteral("EEPROM write failed (%1)").arg(int(r)));
        if (const Result r = m_session.reader().readEeprom(back, p.startEeprom, p.endEeprom);
            r != Result::Success)
            return Outcome::loud(QStringLiteral("EEPROM read failed (%1)").arg(int(r)));
        int wrongBack = 0;
        int wrongStored = 0;
        for (quint32 i = 0; i < size; ++i) {
            wrongBack += (back[i] & 0xFF) != sent[i];
            // The simulator's stored bytes are checked as well as the read back, so a wrong write
            // and a wrong read are counted apart.
            wrongStored += quint8(m_marker.memory().eeprom().at(i)) != sent[i];
        }
        if (wrongBack || wrongStored)
            return Outcome::silent(QStringLiteral("%1 byte(s) stored wrong, %2 read back wrong")
                                       .arg(wrongStored)
                                       .arg(wrongBack));
        if (programWords() != programBefore)
            return Outcome::silent(QStringLiteral("program memory changed"));
        return {};
    }

    // Raw bytes of each word in host order. They are only compared for equality with an earlier
    // copy.
    QByteArray programWords() const
    {
        const SimMemory &memory = m_marker.memory();
        QByteArray out;
        out.reserve(memory.programWordCount() * 4);
        for (quint32 i = 0; i < memory.programWordCount(); ++i) {
            const quint32 w = memory.programWord(i);
            out.append(reinterpret_cast<const char *>(&w), sizeof w);
        }
        return out;
    }

    quint32 simWord(quint32 address) const
    {
        const qint64 index = m_marker.memory().programIndex(address);
        const quint32 blank = m_session.profile().blankValue;
        // An address the simulator has no word for reads as the blank value. Words are masked to
        // the profile's width to match the image's masking.
        return index < 0 ? blank : m_marker.memory().programWord(quint32(index)) & blank;
    }

    quint32 hits() const
    {
        const FaultInjector &t = m_marker.injector();
        const FaultInjector &h = m_marker.hostInjector();
        const BootEngine::Stats &s = m_marker.engine().stats();
        quint32 bits = 0;
        const auto mark = [&](bool on, FaultHit bit) { bits |= on ? quint32(bit) : 0u; };
        mark(t.corrupted(), HitCorrupt);
        mark(t.dropped(), HitDrop);
        mark(t.inserted(), HitInsert);
        mark(h.corrupted(), HitHostCorrupt);
        mark(h.dropped(), HitHostDrop);
        mark(h.inserted(), HitHostInsert);
        mark(s.zerosInserted, HitZeroGained);
        mark(s.zerosDropped, HitZeroLost);
        mark(s.strayBytes, HitStray);
        mark(s.lateReplies, HitLate);
        // An update meets the autobaud again in its reconnect.
        mark(m_faults.silentStx > 0
                 && (m_kind == Kind::Connect || s.autobaudLocks > m_autobaudLocksBefore),
             HitSilentStx);
        // A stall counts only once more requests were made than stallAfter. A negative stallAfter
        // means none was drawn.
        mark(m_faults.stallAfter >= 0 && s.requests > quint64(m_faults.stallAfter), HitStall);
        bool muted = false;
        // One mute point reached is enough: with mute points {40, 90} and 50 requests, muted is
        // true.
        for (int n : m_faults.muteRequests)
            muted |= s.requests >= quint64(n);
        mark(muted, HitMute);
        return bits;
    }

    // Initializers depend on this order: m_clock before m_watch, m_deviceProblem before m_marker,
    // m_marker and m_clock before m_controller, and m_controller before m_session.
    Kind m_kind;
    quint32 m_seed;
    QRandomGenerator m_random;
    double m_rate = 0.0;
    SimFaults m_faults;
    int m_firstRequest = 0;
    quint64 m_autobaudLocksBefore = 0;
    // -1 until injectFaults runs.
    qint64 m_actionStartMs = -1;
    QString m_deviceProblem;
    VirtualClock m_clock;
    CampaignCommon::TrialWatch m_watch;
    SimMarker m_marker;
    WatchingPerson m_person;
    MarkerController m_controller;
    // A reference into m_controller's session, so it is valid for as long as the Trial is.
    MarkerSession &m_session;
};

} // namespace

QString kindName(Kind kind)
{
    // Indexed by the enum's value, so the order must follow Kind.
    static const char *names[] = {"write", "read", "eeprom", "connect", "update"};
    return QString::fromLatin1(names[int(kind)]);
}

QString deviceName(Kind kind, quint32 seed)
{
    return kind == Kind::Update ? updateTargetName(updateTarget(seed)) : QStringLiteral("board");
}

QString className(Class c)
{
    // Indexed by the enum's value, so the order must follow Class.
    static const char *names[] = {"OK", "FAILED-LOUD", "SILENT-CORRUPTION", "HANG", "CRASH",
                                  "BOOTLOADER-TOUCH"};
    return QString::fromLatin1(names[int(c)]);
}

QStringList faultHitNames(quint32 hits)
{
    static const char *names[] = {"corrupt",   "drop",      "insert",    "host-corrupt", "host-drop",
                                  "host-insert", "zero-gained", "zero-lost", "stray",     "late",
                                  "silent-stx", "stall",     "mute"};
    QStringList out;
    for (int i = 0; i < FaultHitCount; ++i) {
        // Bit i names entry i: hits 0b101 gives "corrupt" and "insert". Bits at or above
        // FaultHitCount are ignored.
        if (hits & (1u << i))
            out << QString::fromLatin1(names[i]);
    }
    return out;
}

double trialRate(Kind kind, quint32 seed)
{
    QRandomGenerator random(mixed(seed, kind));
    return drawRate(random);
}

Outcome runTrial(Kind kind, quint32 seed, const Watchdog &watchdog)
{
    // Each call builds a fresh simulator, clock, controller and generator, so nothing carries over
    // from one trial to the next.
    Trial trial(kind, seed, watchdog);
    return trial.run();
}

} // namespace Campaign
