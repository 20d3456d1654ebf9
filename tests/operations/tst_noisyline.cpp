// On a noisy cable the memory operations ask again for what changes nothing on the marker,
// read back writes whose acknowledgement was lost, and still never report wrong memory.
#include "bootpacket.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "imageslots.h"
#include "logcapture.h"
#include "progressrule.h"
#include "result.h"
#include "simrig.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The memory a Read Device sees: program words, configuration slots and EEPROM bytes.
struct ReadDevice
{
    Result result = Result::Success;
    QString lastText;
};

ReadDevice readDevice(SimRig &rig, MemoryImage &image)
{
    const DeviceProfile &p = rig.profile;
    DeviceReader &reader = rig.session.reader();
    ReadDevice out;
    QObject::connect(&reader, &DeviceReader::StatusMessage, &reader,
                     [&out](const QString &t) { out.lastText = t; });
    out.result = reader.readFlash(ImageSlots::program(image, p.startFlash), p.startFlash, p.endFlash);
    if (out.result == Result::Success && p.configSeparate())
        out.result = reader.readConfig(ImageSlots::config(image, p.startConfig), p.startConfig,
                                       p.endConfig);
    if (out.result == Result::Success && p.hasEeprom())
        out.result = reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom,
                                       p.endEeprom);
    QObject::disconnect(&reader, &DeviceReader::StatusMessage, &reader, nullptr);
    return out;
}

// Where the image read differs from the simulator's memory (empty when it is right).
QString firstDifference(const SimRig &rig, const MemoryImage &image)
{
    const DeviceProfile &p = rig.profile;
    for (quint32 a = p.startFlash; a < p.endFlash; a = p.nextWordAddress(a)) {
        if ((image.programWord(p.wordIndex(a)) & p.blankValue) != rig.simWord(a))
            return QStringLiteral("flash at %1").arg(a, 0, 16);
    }
    const QByteArray &eeprom = rig.marker.memory().eeprom();
    for (quint32 i = 0; i < p.endEeprom - p.startEeprom; ++i) {
        if (image.eepromByte(int(i)) != quint8(eeprom.at(i)))
            return QStringLiteral("EEPROM at %1").arg(i, 0, 16);
    }
    const QByteArray &config = rig.marker.memory().config();
    for (const ConfigWord &w : p.configWords) {
        const quint32 offset = w.address - p.startConfig;
        const quint32 got = (image.configSlot(int(offset / 2)) >> (offset % 2 ? 8 : 0)) & 0xFF;
        if (got != (quint8(config.at(offset)) & w.implementedBits))
            return QStringLiteral("config at %1").arg(w.address, 0, 16);
    }
    return {};
}

QList<quint32> countsOf(const QList<QByteArray> &requests)
{
    QList<quint32> out;
    for (const QByteArray &r : requests)
        out.append(SimRig::count16Of(r));
    return out;
}

} // namespace

class NoisyLineTest : public QObject
{
    Q_OBJECT

private slots:
    void readDeviceThroughByteFaults_data();
    void readDeviceThroughByteFaults();
    void failedReplyHalvesTheNextRequest();
    void freshLinkStartsSmallAndDoubles();
    void lateReplyIsNeverTakenForTheNextChunk();
    void replyThatKeepsFailingEndsLoudly();
    void verifyAsksAgainForALostCrcReply();
    void writeWithLostAcknowledgement_data();
    void writeWithLostAcknowledgement();
    void lateFlashAcknowledgementMeetsTheReadBack_data();
    void lateFlashAcknowledgementMeetsTheReadBack();
    void writeToAMarkerGoneForGoodFailsLoudly();
    void writeThroughByteFaults_data();
    void writeThroughByteFaults();
};

void NoisyLineTest::readDeviceThroughByteFaults_data()
{
    QTest::addColumn<quint32>("firstSeed");
    for (quint32 first = 1; first <= 40; first += 10)
        QTest::addRow("seeds %u-%u", first, first + 9) << first;
}

void NoisyLineTest::readDeviceThroughByteFaults()
{
    // A byte fault rate of 1e-4 both ways: before retries no Read Device got through.
    QFETCH(quint32, firstSeed);
    for (quint32 seed = firstSeed; seed < firstSeed + 10; ++seed) {
        SimRig rig(simRows().first(), {}, SimMarker::Contents::AsShipped);
        QVERIFY(rig.connected);
        SimFaults faults;
        faults.seed = seed;
        faults.corruptRate = faults.hostCorruptRate = 0.4e-4;
        faults.dropRate = faults.hostDropRate = 0.3e-4;
        faults.insertRate = faults.hostInsertRate = 0.3e-4;
        rig.marker.setFaults(faults);
        MemoryImage image(&rig.profile);
        image.blank();
        const ReadDevice read = readDevice(rig, image);
        QVERIFY2(read.result == Result::Success,
                 qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(read.lastText)));
        QCOMPARE(firstDifference(rig, image), QString());
    }
}

void NoisyLineTest::failedReplyHalvesTheNextRequest()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.fillProgramWithPattern();
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(14336);
    rig.growReadsToFullSize();
    // The first read request's reply comes long after its time-out.
    SimFaults faults;
    faults.lateRequests = {int(rig.marker.engine().stats().requests) + 1};
    rig.marker.setFaults(faults);
    QSignalSpy progress(&reader, &DeviceReader::Progress);
    QSignalSpy texts(&reader, &DeviceReader::StatusMessage);
    LogCapture log;
    MemoryImage image(&rig.profile);
    image.blank();

    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x8000), Result::Success);
    const QList<QByteArray> requests = rig.requests(BootPacket::ReadFlash);
    QCOMPARE(SimRig::addressOf(requests.at(0)), 0u);
    QCOMPARE(SimRig::addressOf(requests.at(1)), 0u);
    QCOMPARE(countsOf(requests.mid(0, 2)), (QList<quint32>{14336, 7168}));
    // Sixteen requests must get through before it doubles again.
    for (const QByteArray &r : requests.mid(1))
        QVERIFY(SimRig::count16Of(r) <= 7168);
    for (quint32 a = 0; a < 0x8000; a += 2)
        QCOMPARE(image.programWord(a / 2), rig.simWord(a));
    QVERIFY(log.texts.contains(QStringLiteral("Read at 0: reply of 14336 bytes failed; reading on in chunks of 7168 bytes")));
    QVERIFY(log.texts.contains(QStringLiteral("Read at 0 failed (Timed out); asking again (retry 1)")));
    // The person sees the texts of a read without trouble, and progress only grows.
    for (const QList<QVariant> &t : texts)
        QVERIFY(t.at(0).toString().startsWith(QLatin1String("Reading address: ")));
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).at(0).toLongLong() > progress.at(i - 1).at(0).toLongLong());
    QCOMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());
}

void NoisyLineTest::freshLinkStartsSmallAndDoubles()
{
    // A line not yet known carries small requests first: on a clean one each that gets through
    // doubles the next, up to the maximum packet size, with the reply waits learned meanwhile.
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    rig.session.reader().setMaxPacketSize(2048);
    MemoryImage image(&rig.profile);
    image.blank();
    QCOMPARE(rig.session.reader().readFlash(ImageSlots::program(image, 0), 0, 0x2000),
             Result::Success);
    QCOMPARE(countsOf(rig.requests(BootPacket::ReadFlash)),
             (QList<quint32>{64, 128, 256, 512, 1024, 2048, 2048, 2048, 64}));
}

void NoisyLineTest::lateReplyIsNeverTakenForTheNextChunk()
{
    // The late reply to the first request passes for the answer to the second, identical one;
    // the reply to that one is then still on its way when the next chunk is asked for. Of the
    // same length, it would be stored as the next chunk's data.
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    QByteArray &eeprom = rig.marker.memory().eeprom();
    for (int i = 0; i < eeprom.size(); ++i)
        eeprom[i] = char(i * 7 + i / 256);
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(256);
    SimFaults faults;
    faults.lateRequests = {int(rig.marker.engine().stats().requests) + 1};
    faults.lateReplyMs = 1500;
    rig.marker.setFaults(faults);
    MemoryImage image(&rig.profile);
    image.blank();
    const DeviceProfile &p = rig.profile;
    QCOMPARE(
        reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom, p.endEeprom),
        Result::Success);
    for (int i = 0; i < eeprom.size(); ++i)
        QCOMPARE(image.eepromByte(i), quint32(quint8(eeprom.at(i))));
}

void NoisyLineTest::replyThatKeepsFailingEndsLoudly()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    DeviceReader &reader = rig.session.reader();
    reader.setMaxPacketSize(1024);
    rig.growReadsToFullSize();
    // Every reply gains a byte after its start: a CRC that still holds, a length that does not.
    SimFaults faults;
    faults.zeroAfterStxInsertRate = 1.0;
    rig.marker.setFaults(faults);
    QSignalSpy texts(&reader, &DeviceReader::StatusMessage);
    LogCapture log;
    MemoryImage image(&rig.profile);
    std::fill_n(image.program(), MemoryImage::ProgramWords, 0xDEADBEEFu);
    QCOMPARE(reader.readFlash(ImageSlots::program(image, 0), 0, 0x800),
             Result::ReplyLengthMismatch);
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("Read failure: Reply of unexpected length"));
    // Halved after each failure down to 64 bytes, then sixteen failures in a row at that size:
    // never a fixed count per request, but no end without progress either.
    const QList<QByteArray> requests = rig.requests(BootPacket::ReadFlash);
    QList<quint32> expected{1024, 512, 256, 128};
    expected << QList<quint32>(ProgressRule::GiveUpFailures, 64);
    QCOMPARE(countsOf(requests), expected);
    for (const QByteArray &r : requests)
        QCOMPARE(SimRig::addressOf(r), 0u);
    QCOMPARE(image.programWord(0), 0xDEADBEEFu);
    QVERIFY(log.texts.contains(QStringLiteral("Read at 0 failed (Reply of unexpected length); giving up")));

    // EEPROM and configuration reads the same way, from their smallest size on.
    const DeviceProfile &p = rig.profile;
    rig.line->clearEvents();
    QCOMPARE(
        reader.readEeprom(ImageSlots::eeprom(image, p.startEeprom), p.startEeprom, p.endEeprom),
        Result::ReplyLengthMismatch);
    QCOMPARE(texts.last().at(0).toString(),
             QStringLiteral("Read failure at F00000: Reply of unexpected length"));
    QCOMPARE(rig.requests(BootPacket::ReadEeprom).size(), ProgressRule::GiveUpFailures);
    rig.line->clearEvents();
    QCOMPARE(
        reader.readConfig(ImageSlots::config(image, p.startConfig), p.startConfig, p.endConfig),
        Result::ReplyLengthMismatch);
    QCOMPARE(rig.requests(BootPacket::ReadFlash).size(), ProgressRule::GiveUpFailures);
}

void NoisyLineTest::verifyAsksAgainForALostCrcReply()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    MemoryImage image(&rig.profile);
    image.blank();
    for (quint32 a = 0; a < 0x800; a += 2)
        image.setProgramWord(a / 2, a & 0xFFFE);
    QCOMPARE(rig.session.writer().writeFlash(image, 0, rig.profile.endFlash), Result::Success);
    DeviceVerifier &verifier = rig.session.verifier();
    LogCapture log;

    SimFaults faults;
    const int next = int(rig.marker.engine().stats().requests) + 1;
    faults.muteRequests = {next, next + 1};
    rig.marker.setFaults(faults);
    rig.line->clearEvents();
    QCOMPARE(verifier.verify(image, 0, rig.profile.endFlash), Result::Success);
    // The first request (32 blocks: a fresh link's smallest) three times, then the rest.
    const QList<QByteArray> requests = rig.requests(BootPacket::ReadFlashCrc);
    QCOMPARE(countsOf(requests), (QList<quint32>{32, 32, 32, 31}));
    QVERIFY(log.texts.contains(QStringLiteral("CRC verify at 0 failed (Timed out); asking again")));

    // A marker that never answers again: time-outs in a row, a reset that finds nothing, and
    // the verify ends loudly.
    faults.muteRequests.clear();
    faults.stallAfter = int(rig.marker.engine().stats().requests);
    faults.stallForGood = true;
    rig.marker.setFaults(faults);
    rig.line->clearEvents();
    QSignalSpy texts(&verifier, &DeviceVerifier::StatusMessage);
    QCOMPARE(verifier.verify(image, 0, rig.profile.endFlash), Result::TimedOut);
    QCOMPARE(rig.requests(BootPacket::ReadFlashCrc).size(), ProgressRule::RecoverAfterTimeouts);
    QVERIFY(log.texts.contains(QStringLiteral("The bootloader stopped answering: resetting it (1 of 16)")));
    QVERIFY(log.texts.contains(QStringLiteral("No bootloader answered after the reset.")));
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("CRC Verify Failure: 0 - FC00h (Timed out)"));
}

void NoisyLineTest::writeWithLostAcknowledgement_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("mutedAttempts"); // acknowledgements withheld in a row
    QTest::addColumn<int>("sent");          // requests of the command to its first address
    QTest::addColumn<QString>("diagnostic");
    // EEPROM and configuration bytes written twice are written once: sent again.
    QTest::newRow("EEPROM, twice") << int(BootPacket::WriteEeprom) << 2 << 3 << QString();
    QTest::newRow("configuration, twice") << int(BootPacket::WriteConfig) << 2 << 3 << QString();
    // Flash is read back first: programmed words are never programmed again.
    QTest::newRow("flash, read back") << int(BootPacket::WriteFlash) << 1 << 1
                                      << "Flash write at 0: the memory holds what was sent; counted as written";
}

void NoisyLineTest::writeWithLostAcknowledgement()
{
    QFETCH(int, command);
    QFETCH(int, mutedAttempts);
    QFETCH(int, sent);
    QFETCH(QString, diagnostic);
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (int i = 0; i < MemoryImage::EepromBytes; ++i)
        image.setEepromByte(i, quint32(i * 13) & 0xFF);
    for (const ConfigWord &w : p.configWords) {
        const quint32 offset = w.address - p.startConfig;
        quint32 slot = image.configSlot(int(offset / 2));
        const quint32 byte = (0x5A + offset) & w.implementedBits;
        slot = offset % 2 ? (slot & ~0xFF00u) | (byte << 8) : (slot & ~0xFFu) | byte;
        image.setConfigSlot(int(offset / 2), slot);
    }
    for (quint32 a = 0; a < 0x80; a += 2)
        image.setProgramWord(a / 2, 0x1200 + a);
    DeviceWriter &writer = rig.session.writer();

    // The first request of the command is carried out but goes unanswered.
    SimFaults faults;
    const int first = int(rig.marker.engine().stats().requests)
        + (command == BootPacket::WriteFlash ? 2 : 1); // after the one EraseFlash
    for (int i = 0; i < mutedAttempts; ++i)
        faults.muteRequests.append(first + i);
    rig.marker.setFaults(faults);
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);
    LogCapture log;
    Result result = Result::Success;
    if (command == BootPacket::WriteEeprom)
        result = writer.writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom, p.endEeprom);
    else if (command == BootPacket::WriteConfig)
        result = writer.writeConfig({image.config(), MemoryImage::ConfigSlots});
    else
        result = writer.writeFlash(image, 0, 0x400);
    QCOMPARE(result, Result::Success);
    if (!diagnostic.isEmpty())
        QVERIFY2(log.texts.contains(diagnostic), qPrintable(log.texts.join(u'\n')));
    for (const QList<QVariant> &t : texts)
        QVERIFY(!t.at(0).toString().contains(QLatin1String("fail")));
    const quint32 firstAddress = command == BootPacket::WriteEeprom ? p.startEeprom
        : command == BootPacket::WriteConfig                      ? p.startConfig
                                                                  : 0;
    int toFirst = 0;
    for (const QByteArray &r : rig.requests(command))
        toFirst += SimRig::addressOf(r) == firstAddress;
    QCOMPARE(toFirst, sent);
    QCOMPARE(rig.marker.memory().programmedWithoutErase(), quint64(0));

    MemoryImage readBack(&p);
    readBack.blank();
    const ReadDevice read = readDevice(rig, readBack);
    QCOMPARE(read.result, Result::Success);
    if (command == BootPacket::WriteEeprom) {
        for (int i = 0; i < int(p.endEeprom - p.startEeprom); ++i)
            QCOMPARE(readBack.eepromByte(i), image.eepromByte(i) & 0xFF);
    } else if (command == BootPacket::WriteConfig) {
        for (const ConfigWord &w : p.configWords) {
            const quint32 offset = w.address - p.startConfig;
            const int shift = offset % 2 ? 8 : 0;
            QCOMPARE((readBack.configSlot(int(offset / 2)) >> shift) & 0xFF,
                     (image.configSlot(int(offset / 2)) >> shift) & 0xFF);
        }
    } else {
        for (quint32 a = 0; a < 0x400; a += 2)
            QCOMPARE(readBack.programWord(a / 2), image.programWord(a / 2) & p.blankValue);
    }
}

void NoisyLineTest::lateFlashAcknowledgementMeetsTheReadBack_data()
{
    QTest::addColumn<int>("lateMs");
    // The acknowledgement of the first flash write comes after its time-out, so the write is
    // read back at once, with no quiet line waited for: the late acknowledgement meets the
    // read-back's request, its reply, the writes after it, or none of them.
    QTest::newRow("with the read-back's request") << 25;
    QTest::newRow("with the read-back's reply") << 40;
    QTest::newRow("with the next write") << 120;
    QTest::newRow("seconds late") << 1500;
}

void NoisyLineTest::lateFlashAcknowledgementMeetsTheReadBack()
{
    QFETCH(int, lateMs);
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (quint32 a = 0; a < 0x1000; a += 2)
        image.setProgramWord(a / 2, 0x1200 + a);
    SimFaults faults;
    // The third write, once the writes' reply wait is learned (after the one EraseFlash).
    faults.lateRequests = {int(rig.marker.engine().stats().requests) + 4};
    faults.lateReplyMs = lateMs;
    rig.marker.setFaults(faults);

    LogCapture log;
    QCOMPARE(rig.session.writer().writeFlash(image, 0, 0x1000), Result::Success);
    QVERIFY2(log.texts.filter(QStringLiteral("no acknowledgement")).size()
                 + log.texts.filter(QStringLiteral("Flash write at")).size() > 0,
             qPrintable(log.texts.join(u'\n')));
    QCOMPARE(rig.marker.memory().programmedWithoutErase(), quint64(0));
    rig.marker.setFaults({});
    MemoryImage readBack(&p);
    readBack.blank();
    QCOMPARE(readDevice(rig, readBack).result, Result::Success);
    for (quint32 a = 0; a < 0x1000; a += 2)
        QCOMPARE(readBack.programWord(a / 2), image.programWord(a / 2) & p.blankValue);
}

void NoisyLineTest::writeToAMarkerGoneForGoodFailsLoudly()
{
    SimRig rig(simRows().first());
    QVERIFY(rig.connected);
    const DeviceProfile &p = rig.profile;
    MemoryImage image(&p);
    image.blank();
    for (int i = 0; i < MemoryImage::EepromBytes; ++i)
        image.setEepromByte(i, 0x42);
    SimFaults faults;
    faults.stallAfter = int(rig.marker.engine().stats().requests);
    faults.stallForGood = true;
    rig.marker.setFaults(faults);
    DeviceWriter &writer = rig.session.writer();
    QSignalSpy texts(&writer, &DeviceWriter::StatusMessage);
    LogCapture log;
    QCOMPARE(
        writer.writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom, p.endEeprom),
        Result::TimedOut);
    QCOMPARE(texts.last().at(0).toString(), QStringLiteral("Write failure at F00000: Timed out"));
    // The reset found nothing; before the write counts as failed it is read back, which fails
    // too: nothing is taken for written.
    QCOMPARE(rig.requests(BootPacket::WriteEeprom).size(), ProgressRule::RecoverAfterWriteTimeouts);
    QVERIFY(log.texts.contains(QStringLiteral("No bootloader answered after the reset.")));
    QVERIFY(log.texts.contains(QStringLiteral("EEPROM write at F00000: no acknowledgement (Timed out); reading it back")));
    QVERIFY(log.texts.contains(QStringLiteral("EEPROM write at F00000: read-back failed (Timed out); the write failed")));
    QCOMPARE(rig.marker.memory().eeprom().at(0), char(0xFF));
}

void NoisyLineTest::writeThroughByteFaults_data()
{
    QTest::addColumn<quint32>("firstSeed");
    for (quint32 first = 1; first <= 20; first += 10)
        QTest::addRow("seeds %u-%u", first, first + 9) << first;
}

void NoisyLineTest::writeThroughByteFaults()
{
    // A firmware's worth of writes at a byte fault rate of 1e-4 both ways: a request damaged on
    // the way is not carried out and gets no acknowledgement; it is sent again.
    QFETCH(quint32, firstSeed);
    for (quint32 seed = firstSeed; seed < firstSeed + 10; ++seed) {
        SimRig rig(simRows().first());
        QVERIFY(rig.connected);
        const DeviceProfile &p = rig.profile;
        MemoryImage image(&p);
        image.blank();
        for (quint32 a = 0; a < 0xC000; a += 2)
            image.setProgramWord(p.wordIndex(a), SimRig::patternWord(a / 2, p.blankValue));
        SimFaults faults;
        faults.seed = seed;
        faults.corruptRate = faults.hostCorruptRate = 0.4e-4;
        faults.dropRate = faults.hostDropRate = 0.3e-4;
        faults.insertRate = faults.hostInsertRate = 0.3e-4;
        rig.marker.setFaults(faults);
        QString lastText;
        QObject::connect(&rig.session.writer(), &DeviceWriter::StatusMessage,
                         &rig.session.writer(), [&](const QString &t) { lastText = t; });
        QVERIFY2(rig.session.writer().writeFlash(image, p.startFlash, p.endFlash)
                     == Result::Success,
                 qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(lastText)));
        rig.marker.setFaults({});
        for (quint32 a = 0; a < 0xC000; a += 0x40)
            QCOMPARE(rig.simWord(a), image.programWord(p.wordIndex(a)) & p.blankValue);
    }
}

QTEST_GUILESS_MAIN(NoisyLineTest)
#include "tst_noisyline.moc"
