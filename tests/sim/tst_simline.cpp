#include "bootpacket.h"
#include "simrig.h"
#include "logcapture.h"

#include <QtTest>

using Event = SimSerialLine::LineEvent;

namespace {

constexpr qint64 Ms = 1000000;

QByteArray stx()
{
    return QByteArray(1, BootControl::STX);
}

// Timestamps of the writes since a point in line time.
QList<Event> writesSince(const SimSerialLine &line, qint64 since)
{
    QList<Event> writes;
    for (const Event &e : line.events()) {
        if (e.kind == Event::Write && e.ns >= since)
            writes.append(e);
    }
    return writes;
}

} // namespace

class TestSimLine : public QObject
{
    Q_OBJECT

private slots:
    void synchronisation_data();
    void synchronisation();
    void resetFallbackReachesASilentBootloader();
    void waitingBytesAreDiscarded();
    void junkBeforeTheAnswer();
    void releaseIntoBootloaderTiming();
    void resetModelFollowsTheLines();
    void baudChangeNeedsALoneEtxOrAClosedPort();
    void faultyRepliesAreRetried_data();
    void faultyRepliesAreRetried();
    void stalledPeerTimesOut();
    void lineTimeIsHonest();
    void replyArrivesInPiecesAtLineRate_data();
    void replyArrivesInPiecesAtLineRate();
    void pollingMovesTheVirtualClock();
    void steadyClockWaitsForReal();
    void hostFaultsDamageRequests_data();
    void hostFaultsDamageRequests();
    void zeroAfterStartByte_data();
    void zeroAfterStartByte();
    void strayBytesFollowReplies();
    void lateReplies_data();
    void lateReplies();
};

void TestSimLine::synchronisation_data()
{
    QTest::addColumn<int>("silentStx");
    QTest::addColumn<int>("syncRetries");
    QTest::addColumn<int>("stxWritten");
    QTest::addColumn<bool>("answered");

    QTest::newRow("echo at once") << 0 << 2 << 1 << true;
    QTest::newRow("answers the second STX") << 1 << 2 << 2 << true;
    // The answer to the last STX takes line time; it is still waited for.
    QTest::newRow("answers the third STX") << 2 << 2 << 3 << true;
    QTest::newRow("answers the only STX") << 0 << 0 << 1 << true;
    QTest::newRow("silent, 2 retries") << 1000 << 2 << 3 << false;
    QTest::newRow("silent, 10 retries") << 1000 << 10 << 11 << false;
    QTest::newRow("silent, no retry") << 1000 << 0 << 1 << false;
}

void TestSimLine::synchronisation()
{
    QFETCH(int, silentStx);
    QFETCH(int, syncRetries);
    QFETCH(int, stxWritten);
    QFETCH(bool, answered);

    SimRig rig;
    SimFaults faults;
    faults.silentStx = silentStx;
    rig.marker.setFaults(faults);
    rig.link.open();
    rig.link.assertReset();
    rig.link.assertBreak();
    rig.link.releaseIntoBootloader();
    const qint64 start = rig.line->nowNs();
    const BootInfo info = rig.link.readBootInfo(syncRetries);
    const qint64 end = rig.line->nowNs();
    QCOMPARE(info.answered(), answered);
    if (answered) {
        QCOMPARE(info.majorVersion, quint8(1));
        QCOMPARE(info.minorVersion, quint8(5));
        QCOMPARE(info.startBootloader, SimDevice::markerBoard().bootloader.start);
    }

    const QList<Event> writes = writesSince(*rig.line, start);
    QCOMPARE(writes.size(), stxWritten + (answered ? 1 : 0));
    for (int i = 0; i < stxWritten; ++i)
        QCOMPARE(writes[i].data, stx());
    if (answered)
        QCOMPARE(writes.last().data, BootLink::framePacket(BootPacket(BootPacket::ReadBootloaderInfo)).mid(1));

    // Another STX only after more than 40 ms of silence, and not much later.
    for (int i = 1; i < stxWritten; ++i) {
        const qint64 gap = writes[i].ns - writes[i - 1].ns;
        QVERIFY2(gap > 40 * Ms, qPrintable(QStringLiteral("gap %1 ns").arg(gap)));
        QVERIFY2(gap < 90 * Ms, qPrintable(QStringLiteral("gap %1 ns").arg(gap)));
    }
    // Giving up comes one sync interval after the last STX, no sooner: its answer may be on the way.
    if (!answered) {
        const qint64 waited = end - writes.last().ns;
        QVERIFY2(waited > 40 * Ms && waited <= 50 * Ms, qPrintable(QString::number(waited)));
    }
}

void TestSimLine::resetFallbackReachesASilentBootloader()
{
    // The first attempt's three STX go unanswered; after a second reset the bootloader
    // answers the first STX of the ten-retry attempt.
    SimRig rig;
    SimFaults faults;
    faults.silentStx = 3;
    rig.marker.setFaults(faults);
    QVERIFY(!rig.connect(2).answered());

    rig.link.assertBreak();
    rig.link.assertReset();
    rig.clock.sleepNs(5 * Ms);
    rig.link.releaseIntoBootloader();
    const qint64 start = rig.line->nowNs();
    QVERIFY(rig.link.readBootInfo(10).answered());
    QCOMPARE(writesSince(*rig.line, start).size(), 2);
}

void TestSimLine::waitingBytesAreDiscarded()
{
    SimRig rig;
    LogCapture log;
    rig.link.open();
    rig.link.assertReset();
    rig.link.assertBreak();
    rig.link.releaseIntoBootloader();
    // Stale bytes, an STX among them, that must not pass for the bootloader's answer.
    rig.line->preloadReceived(QByteArray::fromHex("0F11220F"));
    const qint64 start = rig.line->nowNs();
    QVERIFY(rig.link.readBootInfo(2).answered());

    QCOMPARE(log.count(QStringLiteral("Received junk")), 0);
    const QList<qint64> discards = rig.line->eventTimes(Event::Discard);
    const QList<Event> writes = writesSince(*rig.line, start);
    QCOMPARE(discards.size(), 1);
    QCOMPARE(writes.size(), 2);
    QVERIFY(discards.first() >= start && discards.first() <= writes.first().ns);
}

void TestSimLine::junkBeforeTheAnswer()
{
    SimRig rig;
    LogCapture log;
    rig.link.open();
    rig.link.assertReset();
    rig.link.assertBreak();
    rig.link.releaseIntoBootloader();
    QByteArray junk;
    for (int i = 0; i < 30; ++i)
        junk.append(char(0x20 + i));
    rig.line->prefixNextReply(junk);
    const BootInfo info = rig.link.readBootInfo(2);
    QVERIFY(info.answered());
    QCOMPARE(info.commandMask, quint16(0x0001));
    QCOMPARE(log.count(QStringLiteral("Received junk")), 25);
    // The first 25 junk bytes are reported, in lower-case hexadecimal; the rest are not.
    QCOMPARE(log.count(QStringLiteral("Received junk 20 ")), 1);
    QCOMPARE(log.count(QStringLiteral("Received junk 38 ")), 1);
    QCOMPARE(log.count(QStringLiteral("Received junk 39 ")), 0);
}

void TestSimLine::releaseIntoBootloaderTiming()
{
    SimRig rig;
    rig.link.open();
    rig.link.assertReset();
    rig.link.assertBreak();
    QCOMPARE(rig.line->target(), SimSerialLine::Target::InReset);
    const qint64 start = rig.line->nowNs();
    rig.link.releaseIntoBootloader();
    const qint64 end = rig.line->nowNs();
    QCOMPARE(rig.line->target(), SimSerialLine::Target::Bootloader);

    const qint64 rtsOff = rig.line->eventTimes(Event::Rts, false).last();
    const qint64 dtrOn = rig.line->eventTimes(Event::Dtr, true).last();
    const qint64 breakOff = rig.line->eventTimes(Event::Break, false).last();
    QVERIFY(start <= rtsOff && rtsOff <= dtrOn && dtrOn <= breakOff);
    QVERIFY2(breakOff - dtrOn >= 5 * Ms, qPrintable(QString::number(breakOff - dtrOn)));
    QVERIFY2(end - breakOff >= 35 * Ms, qPrintable(QString::number(end - breakOff)));
    QVERIFY2(end - start >= 40 * Ms, qPrintable(QString::number(end - start)));
}

void TestSimLine::resetModelFollowsTheLines()
{
    SimRig rig;
    rig.link.open();
    // Released without BREAK: the application runs and nothing answers an STX.
    rig.link.assertReset();
    QCOMPARE(rig.line->target(), SimSerialLine::Target::InReset);
    rig.link.releaseReset();
    QCOMPARE(rig.line->target(), SimSerialLine::Target::Application);
    QVERIFY(!rig.link.readBootInfo(1).answered());

    // The connection procedure gets it into the bootloader.
    QVERIFY(rig.connect(2).answered());

    // A reset in the middle of a reply cuts it off, and the bootloader starts over in autobaud.
    rig.line->setReplyDelayMs(20);
    QCOMPARE(rig.link.writePacket(BootPacket::readFlash(DeviceFamily::Family16, 0, 64).frame()),
             Result::Success);
    rig.link.assertReset();
    rig.line->setReplyDelayMs(0);
    QByteArray reply;
    QCOMPARE(rig.link.readPacket(reply, 60), Result::TimedOut);
    rig.link.assertBreak();
    rig.link.releaseIntoBootloader();
    QVERIFY(!rig.marker.engine().isLocked());
    QVERIFY(rig.link.readBootInfo(1).answered());

    // Closing the port while it holds the target lets go of reset and BREAK together: the
    // application runs.
    rig.link.assertReset();
    rig.link.assertBreak();
    rig.link.close();
    QCOMPARE(rig.line->target(), SimSerialLine::Target::Application);
}

void TestSimLine::baudChangeNeedsALoneEtxOrAClosedPort()
{
    SimRig rig;
    rig.line->setBaudRate(19200);
    QVERIFY(rig.connect().answered());

    // While the port stays open the bootloader keeps the rate it measured: at another it hears
    // only noise.
    rig.line->setBaudRate(115200);
    QVERIFY(!rig.link.readBootInfo(1).answered());

    // A lone ETX at the old rate sends it back to autobaud; the next STX sets the new rate.
    rig.line->setBaudRate(19200);
    rig.link.sendAutobaudEtx();
    rig.line->flush();
    rig.line->setBaudRate(115200);
    QVERIFY(rig.link.readBootInfo(1).answered());
    QCOMPARE(rig.exchange(BootPacket::readFlash(DeviceFamily::Family16, 0x3FFFFE, 2)),
             QByteArray::fromHex("62C2"));

    // So does closing the port, as a marker's reset does: the next STX sets yet another rate.
    rig.link.close();
    rig.line->setBaudRate(19200);
    QCOMPARE(rig.link.open(), Result::Success);
    QVERIFY(rig.link.readBootInfo(1).answered());
    QCOMPARE(rig.exchange(BootPacket::readFlash(DeviceFamily::Family16, 0x3FFFFE, 2)),
             QByteArray::fromHex("62C2"));
}

void TestSimLine::faultyRepliesAreRetried_data()
{
    QTest::addColumn<double>("corrupt");
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("insert");

    QTest::newRow("corrupted bytes") << 0.002 << 0.0 << 0.0;
    QTest::newRow("dropped bytes") << 0.0 << 0.002 << 0.0;
    QTest::newRow("inserted bytes") << 0.0 << 0.0 << 0.002;
    QTest::newRow("all at once") << 0.0007 << 0.0007 << 0.0007;
}

void TestSimLine::faultyRepliesAreRetried()
{
    QFETCH(double, corrupt);
    QFETCH(double, drop);
    QFETCH(double, insert);

    SimRig rig;
    QVERIFY(rig.connect().answered());
    SimFaults faults;
    faults.seed = 7;
    faults.corruptRate = corrupt;
    faults.dropRate = drop;
    faults.insertRate = insert;
    rig.marker.setFaults(faults);

    // Rates and sizes leave most replies intact, so seven attempts always suffice.
    const int exchanges = 40;
    const quint32 chunk = 128;
    const qint64 start = rig.line->nowNs();
    for (int i = 0; i < exchanges; ++i) {
        const quint32 address = quint32(i) * chunk;
        Result result = Result::Success;
        const QByteArray reply =
            rig.exchange(BootPacket::readFlash(DeviceFamily::Family16, address, quint16(chunk)), &result, 6, 30);
        QCOMPARE(result, Result::Success);
        for (quint32 b = 0; b < chunk; b += 2) {
            const quint32 word = rig.marker.memory().programWord((address + b) / 2);
            QCOMPARE(quint8(reply[b]), quint8(word & 0xFF));
            QCOMPARE(quint8(reply[b + 1]), quint8(word >> 8));
        }
    }
    const FaultInjector &injector = rig.marker.injector();
    QVERIFY(injector.corrupted() + injector.dropped() + injector.inserted() > 0);
    // Damaged replies cost attempts: more requests than exchanges went out.
    QVERIFY(writesSince(*rig.line, start).size() > exchanges);
}

void TestSimLine::stalledPeerTimesOut()
{
    SimRig rig;
    SimFaults faults;
    faults.stallAfter = 1; // the bootloader info during the connection, then nothing
    rig.marker.setFaults(faults);
    QVERIFY(rig.connect().answered());

    const QByteArray frame = BootPacket::readEeprom(0xF00000, 16).frame();
    QCOMPARE(rig.link.writePacket(frame), Result::Success);
    const qint64 start = rig.line->nowNs();
    QByteArray reply;
    QCOMPARE(rig.link.readPacket(reply, 200), Result::TimedOut);
    const qint64 waited = rig.line->nowNs() - start;
    QVERIFY2(waited >= 200 * Ms && waited < 400 * Ms, qPrintable(QString::number(waited)));

    const qint64 before = rig.line->nowNs();
    QCOMPARE(rig.link.transaction(frame, reply, 2, 50), Result::RetryLimitReached);
    QCOMPARE(writesSince(*rig.line, before).size(), 3);

    // A reset cures the hang.
    QVERIFY(rig.connect().answered());
    QCOMPARE(rig.exchange(BootPacket::readEeprom(0xF00000 + 220, 3)), QByteArray::fromHex("010003"));

    // So does closing the port, on a line without modem lines too.
    SimRig closed;
    closed.marker.setFaults(faults);
    QVERIFY(closed.connect().answered());
    QCOMPARE(closed.link.transaction(frame, reply, 0, 50), Result::RetryLimitReached);
    closed.link.close();
    QCOMPARE(closed.link.open(), Result::Success);
    QVERIFY(closed.link.readBootInfo(2).answered());

    // A stall for good outlasts both: not even the autobaud answers.
    SimRig gone;
    faults.stallForGood = true;
    gone.marker.setFaults(faults);
    QVERIFY(gone.connect().answered());
    QCOMPARE(gone.link.transaction(frame, reply, 0, 50), Result::RetryLimitReached);
    gone.link.close();
    QCOMPARE(gone.link.open(), Result::Success);
    QVERIFY(!gone.link.readBootInfo(2).answered());
    QVERIFY(!gone.connect().answered());
}

void TestSimLine::lineTimeIsHonest()
{
    SimRig rig;
    QVERIFY(rig.connect().answered());

    // A delayed answer is not there early, and arrives whole.
    rig.line->setReplyDelayMs(60);
    QCOMPARE(rig.link.writePacket(BootPacket::readEeprom(0xF00000 + 220, 3).frame()),
             Result::Success);
    const qint64 sent = rig.line->nowNs();
    QCOMPARE(rig.line->bytesAvailable(), qint64(0));
    QVERIFY(!rig.line->waitForReadyRead(10));
    QVERIFY(rig.line->waitForReadyRead(200));
    QVERIFY(rig.line->nowNs() - sent >= 60 * Ms);
    QByteArray reply;
    QCOMPARE(rig.link.readPacket(reply, 100), Result::Success);
    QCOMPARE(reply, QByteArray::fromHex("010003"));

    // A read from a silent peer returns empty after the read time-out, and no sooner.
    rig.line->setReadTimeoutMs(50);
    const qint64 before = rig.line->nowNs();
    QVERIFY(rig.line->read(1).isEmpty());
    const qint64 waited = rig.line->nowNs() - before;
    QVERIFY2(waited >= 50 * Ms && waited < 150 * Ms, qPrintable(QString::number(waited)));
}

void TestSimLine::replyArrivesInPiecesAtLineRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("replyDelayMs");

    QTest::newRow("19200 baud") << 19200 << 0;
    QTest::newRow("115200 baud") << 115200 << 0;
    QTest::newRow("115200 baud, 7 ms to answer") << 115200 << 7;
    QTest::newRow("no rate: instant") << 0 << 0;
}

void TestSimLine::replyArrivesInPiecesAtLineRate()
{
    QFETCH(int, baud);
    QFETCH(int, replyDelayMs);

    SimRig rig;
    rig.line->setBaudRate(baud);
    QVERIFY(rig.connect().answered());
    rig.line->setReplyDelayMs(replyDelayMs);
    rig.line->clearEvents();
    const qint64 byteNs = baud > 0 ? 10'000'000'000LL / baud : 0;

    // A 2 ms line gap before the request: the line is idle when it goes out.
    rig.clock.sleepNs(2 * Ms);
    const quint16 count = 2304;
    const QByteArray frame = BootPacket::readFlash(DeviceFamily::Family16, 0x1000, count).frame();
    const qint64 sent = rig.line->nowNs();
    QByteArray reply;
    QCOMPARE(rig.link.transaction(frame, reply, 0, 2000), Result::Success);
    QCOMPARE(reply.size(), int(count));

    // The bootloader answers once the last request byte is in; then each byte takes its time.
    const QList<qint64> arrivals = rig.line->arrivalTimes();
    const qsizetype replyBytes = BootEngine::frame(reply).size();
    QCOMPARE(arrivals.size(), replyBytes);
    const qint64 answerStarts = sent + frame.size() * byteNs + replyDelayMs * Ms;
    QCOMPARE(arrivals.first(), answerStarts + byteNs);
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        QCOMPARE(arrivals[i] - arrivals[i - 1], byteNs);
    // The whole exchange took the line time of both frames and the bootloader's pause.
    QCOMPARE(rig.line->nowNs() - sent, (frame.size() + replyBytes) * byteNs + replyDelayMs * Ms);
}

void TestSimLine::pollingMovesTheVirtualClock()
{
    SimRig rig;
    QVERIFY(rig.connect().answered());
    const QByteArray frame = BootPacket::readEeprom(0xF00000, 64).frame();
    QCOMPARE(rig.link.writePacket(frame), Result::Success);
    const qint64 sent = rig.line->nowNs();
    const qint64 byteNs = 10'000'000'000LL / 19200;

    // A caller that only polls sees the reply grow byte by byte, as the line delivers it.
    qint64 seen = 0;
    int looks = 0;
    while (seen < 10 && looks++ < 1000) {
        const qint64 now = rig.line->bytesAvailable();
        QVERIFY(now == seen || now == seen + 1);
        seen = now;
    }
    QCOMPARE(seen, qint64(10));
    QCOMPARE(rig.line->nowNs() - sent, (frame.size() + 10) * byteNs);
    // With nothing on its way, each look lets a millisecond pass.
    rig.line->discardInput();
    rig.line->clearEvents();
    const QByteArray rest = rig.line->read(1000);
    const qint64 quiet = rig.line->nowNs();
    rig.line->bytesAvailable();
    rig.line->bytesAvailable();
    QCOMPARE(rig.line->nowNs() - quiet, 1 * Ms);
    QVERIFY(!rest.isEmpty());
}

void TestSimLine::steadyClockWaitsForReal()
{
    SimRig rig(SimDevice::markerBoard(), SimMarker::Contents::AsShipped, SimRig::Time::Steady);
    QCOMPARE(&rig.link.clock(), &LinkClock::steady());
    rig.line->setBaudRate(115200);
    QVERIFY(rig.connect().answered());
    rig.line->clearEvents();
    const qint64 sent = rig.line->nowNs();
    QCOMPARE(rig.exchange(BootPacket::readEeprom(0xF00000 + 220, 3)), QByteArray::fromHex("010003"));
    // The last byte was not there before its time: request and reply frames, 10 bits a byte.
    const qint64 lineNs = (BootPacket::readEeprom(0, 3).frame().size() + 7) * (10'000'000'000LL / 115200);
    QVERIFY(rig.line->arrivalTimes().last() - sent >= lineNs);
    QVERIFY(rig.line->nowNs() >= rig.line->arrivalTimes().last());
}

void TestSimLine::hostFaultsDamageRequests_data()
{
    QTest::addColumn<double>("corrupt");
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("insert");

    QTest::newRow("corrupted") << 0.01 << 0.0 << 0.0;
    QTest::newRow("dropped") << 0.0 << 0.01 << 0.0;
    QTest::newRow("inserted") << 0.0 << 0.0 << 0.01;
}

void TestSimLine::hostFaultsDamageRequests()
{
    QFETCH(double, corrupt);
    QFETCH(double, drop);
    QFETCH(double, insert);

    // Damaged requests fail their CRC at the bootloader and go unanswered; the retries get
    // through. The same seed damages the same bytes.
    auto run = [&](quint32 seed, quint64 *damaged, quint64 *badFrames, qsizetype *writes) {
        SimRig rig;
        rig.line->setBaudRate(115200);
        if (!rig.connect().answered())
            return false;
        SimFaults faults;
        faults.seed = seed;
        faults.hostCorruptRate = corrupt;
        faults.hostDropRate = drop;
        faults.hostInsertRate = insert;
        rig.marker.setFaults(faults);
        rig.line->clearEvents();
        for (int i = 0; i < 30; ++i) {
            Result result = Result::Success;
            const QByteArray reply = rig.exchange(BootPacket::readEeprom(0xF00000 + 220, 3), &result, 8, 50);
            if (result != Result::Success || reply != QByteArray::fromHex("010003"))
                return false;
        }
        const FaultInjector &host = rig.marker.hostInjector();
        const FaultInjector &target = rig.marker.injector();
        if (target.corrupted() + target.dropped() + target.inserted() != 0)
            return false; // the target's bytes are not the host's
        *damaged = host.corrupted() + host.dropped() + host.inserted();
        *badFrames = rig.marker.engine().stats().badFrames;
        *writes = rig.requests().size();
        return true;
    };
    quint64 damaged = 0, badFrames = 0, damagedAgain = 0, badFramesAgain = 0;
    qsizetype writes = 0, writesAgain = 0;
    QVERIFY(run(11, &damaged, &badFrames, &writes));
    QVERIFY(damaged > 0);
    QVERIFY(badFrames > 0);
    QVERIFY(writes > 30);
    QVERIFY(run(11, &damagedAgain, &badFramesAgain, &writesAgain));
    QCOMPARE(damagedAgain, damaged);
    QCOMPARE(badFramesAgain, badFrames);
    QCOMPARE(writesAgain, writes);
}

void TestSimLine::zeroAfterStartByte_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray info = BootPacket(BootPacket::ReadBootloaderInfo);
    const QByteArray version = BootPacket::readEeprom(0xF00000 + 220, 3);
    QTest::newRow("info gains a zero") << info << true << QByteArray::fromHex("00 0004 01 05 01 04 00FC0000");
    QTest::newRow("info loses its leading zero") << info << false << QByteArray::fromHex("04 01 05 01 04 00FC0000");
    QTest::newRow("any reply gains one") << version << true << QByteArray::fromHex("00010003");
    QTest::newRow("no leading zero to lose") << version << false << QByteArray::fromHex("010003");
}

void TestSimLine::zeroAfterStartByte()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, insert);
    QFETCH(QByteArray, payload);

    SimRig rig;
    QVERIFY(rig.connect().answered());
    SimFaults faults;
    (insert ? faults.zeroAfterStxInsertRate : faults.zeroAfterStxDropRate) = 1.0;
    rig.marker.setFaults(faults);
    // The CRC starts from 0, so the damaged reply still passes it: only its length tells.
    Result result = Result::Success;
    QCOMPARE(rig.exchange(request, &result).toHex(), payload.toHex());
    QCOMPARE(result, Result::Success);
    const BootEngine::Stats &stats = rig.marker.engine().stats();
    QCOMPARE(stats.zerosInserted + stats.zerosDropped, quint64(payload.size() != 3 ? 1 : 0));
}

void TestSimLine::strayBytesFollowReplies()
{
    SimRig rig;
    QVERIFY(rig.connect().answered());
    SimFaults faults;
    faults.seed = 3;
    faults.strayRate = 1.0;
    rig.marker.setFaults(faults);

    const QByteArray request = BootPacket::readEeprom(0xF00000 + 220, 3);
    QCOMPARE(rig.exchange(request), QByteArray::fromHex("010003"));
    // One byte came after the reply and waits for whoever reads next.
    QVERIFY(rig.line->waitForReadyRead(5));
    QCOMPARE(rig.line->bytesAvailable(), qint64(1));
    QCOMPARE(rig.marker.engine().stats().strayBytes, quint64(1));
}

void TestSimLine::lateReplies_data()
{
    QTest::addColumn<QList<int>>("lateRequests");
    QTest::addColumn<double>("lateRate");

    // Request 1 is the bootloader info of the connection.
    QTest::newRow("the second request") << QList<int>{2} << 0.0;
    QTest::newRow("every reply") << QList<int>{} << 1.0;
}

void TestSimLine::lateReplies()
{
    QFETCH(QList<int>, lateRequests);
    QFETCH(double, lateRate);

    SimRig rig;
    QVERIFY(rig.connect().answered());
    SimFaults faults;
    faults.lateRequests = lateRequests;
    faults.lateRate = lateRate;
    faults.lateReplyMs = 1500;
    rig.marker.setFaults(faults);
    rig.line->clearEvents();

    const QByteArray frame = BootPacket::readEeprom(0xF00000 + 220, 3).frame();
    QCOMPARE(rig.link.writePacket(frame), Result::Success);
    const qint64 sent = rig.line->nowNs();
    QByteArray reply;
    QCOMPARE(rig.link.readPacket(reply, 1000), Result::TimedOut);
    // It comes after all, well past the time-out.
    QCOMPARE(rig.link.readPacket(reply, 1000), Result::Success);
    QCOMPARE(reply, QByteArray::fromHex("010003"));
    QVERIFY(rig.line->arrivalTimes().first() - sent >= 1500 * Ms);
    QCOMPARE(rig.marker.engine().stats().lateReplies, quint64(1));

    // The next request is answered on time unless every reply is late.
    QCOMPARE(rig.link.writePacket(frame), Result::Success);
    QCOMPARE(rig.link.readPacket(reply, 1000), lateRate > 0 ? Result::TimedOut : Result::Success);
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "tst_simline.moc"
