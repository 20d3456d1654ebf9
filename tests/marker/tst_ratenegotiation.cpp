// The bootloader rate found, not fixed: the climb after a connect, the remembered rate, a
// fixed rate, and the step down an operation's recovery takes, against the simulated marker
// on the virtual clock, on lines that hold only so much.
#include "connectionworkflow.h"
#include "devicereader.h"
#include "imageslots.h"
#include "logcapture.h"
#include "ratenegotiation.h"
#include "simrig.h"

#include <QTest>

#include <optional>

namespace {

using Event = SimSerialLine::LineEvent;

// The marker's board with the connection workflow on port "sim", under Automatic unless told.
struct Bench
{
    explicit Bench(qint32 lineLimit)
        : workflow(rig.controller.connection()), rates(rig.session.rateNegotiation())
    {
        rig.session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        rig.marker.lineRates().setMaxBaud(lineLimit);
        workflow.choosePort(QStringLiteral("sim"));
        workflow.options().automaticBootloadBaud = true;
        rates.setMemory(&memory);
    }

    std::optional<qint32> remembered() const { return memory.recall(QStringLiteral("sim")); }
    int opens() const { return int(rig.line->eventTimes(Event::Open).size()); }

    // Every time the port opened, the target was reset (RTS on) and released from BREAK
    // before the tool sent a byte: no rung relies on a lone ETX.
    bool everyOpenResetsBeforeSending() const
    {
        bool opened = false;
        bool reset = false;
        for (const Event &e : rig.line->events()) {
            if (e.kind == Event::Open) {
                opened = true;
                reset = false;
            } else if (e.kind == Event::Rts && e.on) {
                reset = true;
            } else if (e.kind == Event::Write && opened && !reset) {
                return false;
            }
        }
        return true;
    }

    SimRig rig;
    ConnectionWorkflow &workflow;
    RateNegotiation &rates;
    RunRateMemory memory;
};

} // namespace

class RateNegotiationTest : public QObject
{
    Q_OBJECT

private slots:
    void climbsToTheFastestRateTheLineHolds_data();
    void climbsToTheFastestRateTheLineHolds();
    void rememberedRateIsTriedFirst_data();
    void rememberedRateIsTriedFirst();
    void reconnectDoesNotClimbAgain();
    void fixedRateNeverNegotiates();
    void markerLostDuringTheClimbEndsTheConnect();
    void stepDownTakesTheNextRungThatPasses();
    void stepDownRefuses_data();
    void stepDownRefuses();
};

void RateNegotiationTest::climbsToTheFastestRateTheLineHolds_data()
{
    QTest::addColumn<qint32>("lineLimit");
    QTest::addColumn<qint32>("settled");
    QTest::addColumn<int>("rungsTried");

    QTest::newRow("a line that holds 230400 and no more") << 230400 << 230400 << 3;
    QTest::newRow("a line that holds every rung") << 0 << 921600 << 1;
    QTest::newRow("between two rungs") << 100000 << 57600 << 5;
    // Every rung fails; the line goes back to the connect's rate through one more reset.
    QTest::newRow("a line that holds only 19200") << 19200 << 19200 << 7;
}

void RateNegotiationTest::climbsToTheFastestRateTheLineHolds()
{
    QFETCH(qint32, lineLimit);
    QFETCH(qint32, settled);
    QFETCH(int, rungsTried);
    Bench b(lineLimit);
    QCOMPARE(b.workflow.connect(), Result::Success);
    QVERIFY(b.workflow.state().connected);
    QCOMPARE(b.rig.line->baudRate(), settled);
    QCOMPARE(b.workflow.options().bootloadBaudRate, settled);
    QCOMPARE(b.remembered(), std::optional<qint32>(settled));
    // The connect's own open, then one per rung.
    QCOMPARE(b.opens(), 1 + rungsTried);
    QVERIFY(b.everyOpenResetsBeforeSending());
    // Replies are sized for the rate in use: an eighth of a second, in whole 256 bytes.
    QCOMPARE(b.rig.session.reader().maxPacketSize(), std::min(65534, settled / 8 / 256 * 256));
    // The settings were read at the rate found, and nothing went wrong on the way.
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Tessary has sucessfully connected, Version103"));
    QVERIFY(b.rig.person.boxes.isEmpty());
}

void RateNegotiationTest::rememberedRateIsTriedFirst_data()
{
    QTest::addColumn<qint32>("lineLimit");
    QTest::addColumn<qint32>("remembered");
    QTest::addColumn<qint32>("settled");
    QTest::addColumn<int>("opens");

    // The remembered rate answers: the connect runs there and does not climb, although the
    // line would hold more (a try, then the connect's own open).
    QTest::newRow("a rate that worked") << 0 << 230400 << 230400 << 2;
    // A climb that failed: 19200 needs no try, and no climb follows.
    QTest::newRow("a climb that failed") << 0 << 19200 << 19200 << 1;
    // Another cable behind the same port name: the remembered rate does not answer, so the
    // connect starts at 19200 and climbs (the try, the connect, rungs 921600 to 115200).
    QTest::newRow("a rate this cable does not hold") << 115200 << 921600 << 115200 << 6;
}

void RateNegotiationTest::rememberedRateIsTriedFirst()
{
    QFETCH(qint32, lineLimit);
    QFETCH(qint32, remembered);
    QFETCH(qint32, settled);
    QFETCH(int, opens);
    Bench b(lineLimit);
    b.memory.remember(QStringLiteral("sim"), remembered);
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.rig.line->baudRate(), settled);
    QCOMPARE(b.remembered(), std::optional<qint32>(settled));
    QCOMPARE(b.opens(), opens);
    QVERIFY(b.everyOpenResetsBeforeSending());
    QVERIFY(b.rig.person.boxes.isEmpty());
}

// The reconnect after an update runs on the line it has: no try, no rung, no port reopened.
void RateNegotiationTest::reconnectDoesNotClimbAgain()
{
    Bench b(230400);
    QCOMPARE(b.workflow.connect(), Result::Success);
    b.rig.line->clearEvents();
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.rig.line->baudRate(), 230400);
    QCOMPARE(b.opens(), 0);
    QCOMPARE(b.rig.session.reader().maxPacketSize(), 28672);
}

void RateNegotiationTest::fixedRateNeverNegotiates()
{
    Bench b(0);
    b.memory.remember(QStringLiteral("sim"), 921600);
    b.workflow.options().automaticBootloadBaud = false;
    b.workflow.options().bootloadBaudRate = 57600;
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.rig.line->baudRate(), 57600);
    QCOMPARE(b.opens(), 1);
    QCOMPARE(b.remembered(), std::optional<qint32>(921600)); // nothing learnt, nothing forgotten
    QCOMPARE(b.rig.session.reader().maxPacketSize(), 7168);
}

// The port cannot be opened again once the device is identified: no rung passes and the way
// back fails too. The connect ends disconnected with the reason, and nothing is remembered.
void RateNegotiationTest::markerLostDuringTheClimbEndsTheConnect()
{
    Bench b(0);
    b.rig.link.setIdleHook([&b] {
        if (b.rig.session.bootInfo().answered())
            b.rig.line->setOpenFails(true);
    });
    QCOMPARE(b.workflow.connect(), Result::ConnectFailed);
    QVERIFY(!b.workflow.state().connected);
    QCOMPARE(b.workflow.state().phase, LinkPhase::Released);
    QCOMPARE(b.rig.person.boxes.size(), 1);
    QVERIFY(b.rig.person.boxes.first().text.contains(QStringLiteral("stopped answering")));
    QCOMPARE(b.remembered(), std::nullopt);
}

// A line that starts failing partway through a read: once its requests fail at their
// smallest size, the read steps down to the next rung that passes and finishes there with the
// marker's data, and the port remembers the slower rate.
void RateNegotiationTest::stepDownTakesTheNextRungThatPasses()
{
    Bench b(0);
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.rig.line->baudRate(), 921600);
    const DeviceProfile &p = b.rig.profile;
    MemoryImage image(&p);
    image.blank();
    int packets = 0;
    b.rig.link.setIdleHook([&] {
        if (++packets == 4)
            b.rig.marker.lineRates().setMaxBaud(115200);
    });
    LogCapture log;
    b.rig.session.lineAdaptation().startOperation();
    QCOMPARE(b.rig.session.reader().readFlash(ImageSlots::program(image, 0), 0, 0x4000), Result::Success);
    b.rig.link.setIdleHook({});

    QVERIFY(log.texts.contains(QStringLiteral("The line runs at 115200 baud now; the bootloader answers there.")));
    QCOMPARE(b.rig.line->baudRate(), 115200);
    QCOMPARE(b.remembered(), std::optional<qint32>(115200));
    QCOMPARE(b.rig.session.reader().maxPacketSize(), 14336);
    for (quint32 a = 0; a < 0x4000; a += 2)
        QCOMPARE(image.program()[a / 2] & 0xFFFF, b.rig.simWord(a));
}

void RateNegotiationTest::stepDownRefuses_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<qint32>("rate");
    // The person's fixed rate is never overruled; below 19200 there is no rung to step to.
    QTest::newRow("a fixed rate") << false << 115200;
    QTest::newRow("at the floor") << true << 19200;
}

void RateNegotiationTest::stepDownRefuses()
{
    QFETCH(bool, automatic);
    QFETCH(qint32, rate);
    Bench b(rate);
    b.workflow.options().automaticBootloadBaud = automatic;
    b.workflow.options().bootloadBaudRate = rate;
    QCOMPARE(b.workflow.connect(), Result::Success);
    QCOMPARE(b.rig.line->baudRate(), rate);
    b.rig.line->clearEvents();
    QCOMPARE(b.rates.stepDown(), std::nullopt);
    QVERIFY(b.rig.line->events().isEmpty());
}

QTEST_GUILESS_MAIN(RateNegotiationTest)
#include "tst_ratenegotiation.moc"
