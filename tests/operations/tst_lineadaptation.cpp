// How the memory operations meet a noisy line: packet sizes that halve and grow back, retries
// that give up only without progress, reply waits learned from the replies, and a stalled
// bootloader reset, after which the work goes on from where it stood.
#include "bootpacket.h"
#include "devicereader.h"
#include "devicewriter.h"
#include "imageslots.h"
#include "lineadaptation.h"
#include "logcapture.h"
#include "packetsize.h"
#include "progressrule.h"
#include "replywait.h"
#include "simrig.h"

#include <QTest>

namespace {

QList<qint64> sizesAfter(PacketSize &size, const QString &steps)
{
    // "s": a request got through; "f": it failed (at the size then in use); "fN": a request of
    // N bytes failed.
    QList<qint64> sizes;
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == QLatin1String("s"))
            size.succeeded();
        else
            size.failed(step.size() > 1 ? step.mid(1).toLongLong() : size.bytes());
        sizes << size.bytes();
    }
    return sizes;
}

// Requests of a command written after the port was closed and opened again (by a reset).
QList<QByteArray> requestsAfterReopen(const SimRig &rig, int command)
{
    QList<QByteArray> out;
    bool closed = false;
    bool reopened = false;
    for (const SimSerialLine::LineEvent &e : rig.line->events()) {
        if (e.kind == SimSerialLine::LineEvent::Close)
            closed = true;
        if (e.kind == SimSerialLine::LineEvent::Open && closed)
            reopened = true;
        if (!reopened || e.kind != SimSerialLine::LineEvent::Write)
            continue;
        for (const QByteArray &payload : SimRig::payloadsOf(e.data)) {
            if (!payload.isEmpty() && quint8(payload.at(0)) == command)
                out << payload;
        }
    }
    return out;
}

} // namespace

class LineAdaptationTest : public QObject
{
    Q_OBJECT

private slots:
    void packetSizeHalvesAndGrows_data();
    void packetSizeHalvesAndGrows();
    void packetSizeKeepsWholeUnits();
    void progressRuleGivesUpOnlyWithoutProgress();
    void timeOutsInARowMeanAStall();
    void replyWaitLearnsFromReplies();
    void memoryWorkTakesNoRetryOnACleanLine();
    void resetsAreBoundedAndFindTheSameMarker();
    void readResumesAtTheFirstByteNotReceived();
    void writeResumesFromTheFirstBlockNotConfirmed_data();
    void writeResumesFromTheFirstBlockNotConfirmed();
};

void LineAdaptationTest::packetSizeHalvesAndGrows_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<qint64>>("sizes");
    // Bounds 64 to 2048 bytes.
    QTest::newRow("a fresh line doubles with each success, up to the largest")
        << "s s s s s s" << QList<qint64>{128, 256, 512, 1024, 2048, 2048};
    QTest::newRow("a failure halves, never below the smallest")
        << "s s s f f f f" << QList<qint64>{128, 256, 512, 256, 128, 64, 64};
    QTest::newRow("after a failure sixteen successes double it")
        << "s s s f s s s s s s s s s s s s s s s s"
        << QList<qint64>{128, 256, 512, 256, 256, 256, 256, 256, 256, 256,
                         256, 256, 256, 256, 256, 256, 256, 256, 256, 512};
    QTest::newRow("a failure in the run starts it again")
        << "s f s s s s s s s s s s s s s s f"
        << QList<qint64>{128, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    QTest::newRow("a short request that failed halves from its own size")
        << "s s s s f300" << QList<qint64>{128, 256, 512, 1024, 128};
}

void LineAdaptationTest::packetSizeHalvesAndGrows()
{
    QFETCH(QString, steps);
    QFETCH(QList<qint64>, sizes);
    PacketSize size;
    size.fit(64, 2048, 64);
    QCOMPARE(size.bytes(), 64);
    QCOMPARE(sizesAfter(size, steps), sizes);
}

void LineAdaptationTest::packetSizeKeepsWholeUnits()
{
    // 3-byte program words: the bounds round to whole words, and so does every size.
    PacketSize size;
    size.fit(64, 14336, 3);
    QCOMPARE(size.smallest(), 66);
    QCOMPARE(size.largest(), 14334);
    QCOMPARE(sizesAfter(size, QStringLiteral("s s f s")), (QList<qint64>{132, 264, 132, 132}));
    size.failed(100);
    QCOMPARE(size.bytes(), 66);
    QVERIFY(size.atSmallest());

    // The same bounds keep what was learned; other bounds (another device) start afresh.
    sizesAfter(size, QStringLiteral("s s s s s s s s s s s s s s s s"));
    QCOMPARE(size.bytes(), 132);
    size.fit(64, 14336, 3);
    QCOMPARE(size.bytes(), 132);
    size.fit(64, 2048, 64);
    QCOMPARE(size.bytes(), 64);
}

void LineAdaptationTest::progressRuleGivesUpOnlyWithoutProgress()
{
    using Next = ProgressRule::Next;
    const int n = ProgressRule::GiveUpFailures;
    ProgressRule rule;
    // Failures while the size still shrinks do not count, however many.
    for (int i = 0; i < 3 * n; ++i)
        QCOMPARE(rule.failed(Result::BadChecksum, false, i, 4), Next::Retry);
    // At the smallest size the sixteenth in a row gives up...
    for (int i = 1; i < n; ++i)
        QCOMPARE(rule.failed(Result::BadChecksum, true, 100, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::BadChecksum, true, 100, 4), Next::GiveUp);
    // ...unless a request got through in between.
    rule.progressed();
    for (int i = 1; i < n; ++i)
        QCOMPARE(rule.failed(Result::BadChecksum, true, 200, 4), Next::Retry);
    rule.progressed();
    QCOMPARE(rule.failed(Result::BadChecksum, true, 300, 4), Next::Retry);

    // Half a minute without a request getting through ends it, counted from the first failure.
    ProgressRule slow;
    QCOMPARE(slow.failed(Result::BadChecksum, false, 1000, 4), Next::Retry);
    QCOMPARE(
        slow.failed(Result::BadChecksum, false, 1000 + ProgressRule::GiveUpWithoutProgressMs, 4),
        Next::Retry);
    QCOMPARE(
        slow.failed(Result::BadChecksum, false, 1001 + ProgressRule::GiveUpWithoutProgressMs, 4),
        Next::GiveUp);
}

void LineAdaptationTest::timeOutsInARowMeanAStall()
{
    using Next = ProgressRule::Next;
    ProgressRule rule;
    // A damaged reply between them breaks the run: that bootloader answers.
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::BadChecksum, true, 0, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, 4), Next::Retry);
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, 4), Next::Recover);
    // After the reset the run and the failures start again.
    rule.recovered(0);
    for (int i = 1; i < ProgressRule::RecoverAfterWriteTimeouts; ++i)
        QCOMPARE(rule.failed(Result::TimedOut, true, 0, ProgressRule::RecoverAfterWriteTimeouts),
                 Next::Retry);
    QCOMPARE(rule.failed(Result::TimedOut, true, 0, ProgressRule::RecoverAfterWriteTimeouts),
             Next::Recover);
}

void LineAdaptationTest::replyWaitLearnsFromReplies()
{
    ReplyWait wait;
    QCOMPARE(wait.ms(2500), 2500); // nothing known: the bootloader's worst case
    wait.answered(0);
    QCOMPARE(wait.ms(2500), ReplyWait::MinMs);
    wait.answered(100);
    QCOMPARE(wait.ms(2500), 400); // a longer delay counts at once
    QCOMPARE(wait.ms(300), 300);  // never past the default
    wait.answered(20);
    QCOMPARE(wait.ms(2500), 4 * (100 - 80 / 8)); // a shorter one by an eighth of the way
    for (int i = 0; i < 100; ++i)
        wait.answered(0);
    QCOMPARE(wait.ms(2500), ReplyWait::MinMs);
    wait.forget();
    QCOMPARE(wait.ms(2500), 2500);

    // Learned per unit of memory work: eight times the work is waited for eight times as long.
    wait.answered(5, 1);
    QCOMPARE(wait.ms(10000, 1), 20);
    QCOMPARE(wait.ms(10000, 8), 160);
    QCOMPARE(wait.ms(100, 8), 100);
    wait.answered(40, 32); // 1.25 ms a unit: drawn down by an eighth of the way
    QCOMPARE(wait.ms(10000, 64), (4 * (5000 - (3750 + 7) / 8) * 64 + 999) / 1000);
    // A default below the least wait is no wait at all.
    wait.forget();
    QCOMPARE(wait.ms(8), ReplyWait::MinMs);
}

// A marker's flash and EEPROM take time by the block and the byte: on a clean line no request
// may time out because the one before asked for less (a one-byte run of the update's defaults
// before a long one, a short range before a whole one).
void LineAdaptationTest::memoryWorkTakesNoRetryOnACleanLine()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.marker.setFlashTiming(SimMarker::assumedFlashTiming());
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (quint32 a = 0; a < 0x4000; a += 2)
        image.setProgramWord(a / 2, 0x0300 + (a & 0xFF));
    for (int i = 0; i < MemoryImage::EepromBytes; ++i)
        image.setEepromByte(i, quint32(i * 5) & 0xFF);
    LineAdaptation &adaptation = rig.session.lineAdaptation();
    adaptation.startOperation();
    DeviceWriter &writer = rig.session.writer();
    const std::span<const quint32> eeprom(image.eeprom(), std::size_t(MemoryImage::EepromBytes));
    QCOMPARE(writer.writeEeprom(eeprom, p.startEeprom, p.startEeprom + 1), Result::Success);
    QCOMPARE(writer.writeEeprom(eeprom, p.startEeprom, p.endEeprom), Result::Success);
    QCOMPARE(writer.writeFlash(image, 0, 0x800), Result::Success);
    QCOMPARE(writer.writeFlash(image, 0x800, 0x4000), Result::Success);
    QCOMPARE(adaptation.retries(), 0);
    QCOMPARE(adaptation.note(), QString());
}

void LineAdaptationTest::resetsAreBoundedAndFindTheSameMarker()
{
    using Next = ProgressRule::Next;
    using Request = LineAdaptation::Request;
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    LineAdaptation &adaptation = rig.session.lineAdaptation();
    adaptation.startOperation();
    adaptation.size(Request::FlashRead).fit(64, 64, 2);
    int resets = 0;
    for (;;) {
        const Next next = adaptation.failed(Request::FlashRead, Result::TimedOut, 64);
        if (next == Next::GiveUp)
            break;
        if (next == Next::Recover) {
            QVERIFY(adaptation.recover());
            ++resets;
        }
        QVERIFY(resets <= LineAdaptation::RecoveriesPerOperation);
    }
    QCOMPARE(resets, LineAdaptation::RecoveriesPerOperation);
    QCOMPARE(rig.line->eventTimes(SimSerialLine::LineEvent::Close).size(), resets);
    QVERIFY(adaptation.note().startsWith(QLatin1String("noisy line: 64-byte packets, ")));
    // A new operation has all of them again.
    adaptation.startOperation();
    QCOMPARE(adaptation.note(), QString());
    for (int i = 1; i < ProgressRule::RecoverAfterTimeouts; ++i)
        adaptation.failed(Request::FlashRead, Result::TimedOut, 64);
    QCOMPARE(adaptation.failed(Request::FlashRead, Result::TimedOut, 64), Next::Recover);

    // Another bootloader region (another marker, or another bootloader) after the reset: no
    // operation goes on into it.
    BootInfo other = rig.link.reopenIntoBootloader(2);
    QVERIFY(other.answered());
    other.endBootloader += 0x400;
    adaptation.connected(other, {other.deviceId, 0});
    LogCapture log;
    QVERIFY(!adaptation.recover());
    QVERIFY(log.count(QStringLiteral("After the reset another device or bootloader answered"))
            == 1);
}

void LineAdaptationTest::readResumesAtTheFirstByteNotReceived()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(2048);
    rig.growReadsToFullSize();
    // Two chunks answered, then the bootloader hangs until it is reset.
    SimFaults faults;
    faults.stallAfter = int(rig.marker.engine().stats().requests) + 2;
    rig.marker.setFaults(faults);
    MemoryImage image(&rig.profile);
    image.blank();

    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x4000), Result::Success);
    for (quint32 a = 0; a < 0x4000; a += 2)
        QCOMPARE(image.programWord(a / 2), rig.simWord(a));
    // After the reset the read asks again for the third chunk, the first not received.
    const QList<QByteArray> after = requestsAfterReopen(rig, BootPacket::ReadFlash);
    QVERIFY(!after.isEmpty());
    QCOMPARE(SimRig::addressOf(after.first()), 0x1000u);
}

void LineAdaptationTest::writeResumesFromTheFirstBlockNotConfirmed_data()
{
    // The run writes [0, 0x800) in requests of 64, 128, 256, 512 and 1024 bytes, the fifth
    // [0x3C0, 0x7C0). The stall comes at that one.
    QTest::addColumn<bool>("executed");       // the bootloader wrote it before it stalled
    QTest::addColumn<quint32>("cutFrom");     // and then it was cut short here (0: not)
    QTest::addColumn<quint32>("erasedAgain"); // the erase block erased after the reset (0: none)
    QTest::addColumn<quint32>("firstWrite");  // the first write after the reset
    QTest::newRow("never arrived: blank, written from it") << false << 0u << 0u << 0x3C0u;
    QTest::newRow("written, its answer lost: confirmed, the next written")
        << true << 0u << 0u << 0x7C0u;
    QTest::newRow("cut short inside a block: its erase block erased, all of it written again")
        << true << 0x620u << 0x400u << 0x400u;
}

void LineAdaptationTest::writeResumesFromTheFirstBlockNotConfirmed()
{
    QFETCH(bool, executed);
    QFETCH(quint32, cutFrom);
    QFETCH(quint32, erasedAgain);
    QFETCH(quint32, firstWrite);
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (quint32 a = 0; a < 0x800; a += 2)
        image.setProgramWord(a / 2, SimRig::patternWord(a / 2, p.blankValue));

    // The erase, four writes, then the fifth: carried out (without an answer) or not.
    const int fifth = int(rig.marker.engine().stats().requests) + 6;
    SimFaults faults;
    faults.stallAfter = executed ? fifth : fifth - 1;
    if (executed)
        faults.muteRequests = {fifth};
    rig.marker.setFaults(faults);
    // A bootloader that stops in the middle of programming leaves the rest of its request
    // blank.
    SimMemory &memory = rig.marker.memory();
    if (cutFrom) {
        rig.link.setIdleHook([&] {
            if (rig.marker.engine().stats().requests < quint64(fifth))
                return;
            for (quint32 a = cutFrom; a < 0x7C0; a += 2)
                memory.setProgramWord(a / 2, p.blankValue);
            rig.link.setIdleHook({});
        });
    }
    LogCapture log;

    QCOMPARE(rig.session.writer().writeFlash(image, 0, 0x800), Result::Success);
    QVERIFY(log.texts.contains(QStringLiteral("The bootloader answers again after the reset.")));
    for (quint32 a = 0; a < 0x800; a += 2)
        QCOMPARE(rig.simWord(a), image.programWord(a / 2));
    // Nothing written twice into flash not erased in between, nothing skipped.
    QCOMPARE(memory.programmedWithoutErase(), quint64(0));
    const QList<QByteArray> erases = requestsAfterReopen(rig, BootPacket::EraseFlash);
    if (erasedAgain) {
        QCOMPARE(erases.size(), 1);
        QCOMPARE(SimRig::addressOf(erases.first()), erasedAgain);
    } else {
        QVERIFY(erases.isEmpty());
    }
    const QList<QByteArray> writes = requestsAfterReopen(rig, BootPacket::WriteFlash);
    QVERIFY(!writes.isEmpty());
    QCOMPARE(SimRig::addressOf(writes.first()), firstWrite);
}

QTEST_GUILESS_MAIN(LineAdaptationTest)
#include "tst_lineadaptation.moc"
