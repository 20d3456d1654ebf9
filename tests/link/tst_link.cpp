/*
 * Tests the serial boot link from its bytes up: the CRC, STX/DLE/ETX framing, packet receive with
 * its junk, restart, length and time bounds, transactions with retries, the packets each command
 * builds, bootloader-info and device-id decoding, and the line signals for reset and break. Every
 * test runs BootLink over a ScriptedLine whose virtual clock jumps to the next arrival or
 * deadline, so the time-outs and waits asserted here are exact and cost no real time. Rig hands
 * the line to the link while keeping a raw pointer for scripting, and LinkMessages collects the
 * link's log lines for warning checks. The later tests cover the quiet wait the link owes after a
 * failed or unread exchange, which keeps late replies from being taken by the next request.
 */
#include "bootinfo.h"
#include "bootlink.h"
#include "bootpacket.h"
#include "crc16.h"
#include "familytraits.h"
#include "scriptedline.h"

#include <QtTest>

using namespace BootControl;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Collects what the link logs, so tests can count diagnostics and read warnings.
class LinkMessages
{
public:
    // Becomes the process-wide handler and keeps the previous one for the destructor; handle()
    // forwards nothing, so while an instance lives all messages are swallowed and only the link's
    // category is kept. A second instance would replace s_current and null it on destruction, so
    // instances must not overlap.
    LinkMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LinkMessages::handle);
    }
    ~LinkMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList texts;

    // Counts lines by prefix, so tests need not spell out the variable tails of diagnostic
    // messages.
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &t : texts)
            n += t.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (s_current && qstrcmp(context.category, "tessary.link") == 0)
            s_current->texts.append(text);
    }
    static inline LinkMessages *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// line is declared before link, so it is built first and the link takes ownership of the same
// ScriptedLine the test scripts through the raw pointer, which stays valid as long as the Rig.
// Opening the line directly gives every test an open port.
struct Rig
{
    ScriptedLine *line;
    BootLink link;
    Rig()
        : line(new ScriptedLine)
        , link(std::unique_ptr<SerialLine>(line))
    {
        line->open();
    }
};

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValues_data();
    void crcCheckValues();
    void framing_data();
    void framing();

    void receive_data();
    void receive();
    void receiveLeavesBytesAfterEtx();
    void junkAndRestartWarnings();
    void crcTest_data();
    void crcTest();
    void bodyLengthBound_data();
    void bodyLengthBound();
    void bodyTimeBound();

    void transactionAttempts_data();
    void transactionAttempts();
    void transmitTime_data();
    void transmitTime();
    void errorTexts_data();
    void errorTexts();

    void packetKinds_data();
    void packetKinds();
    void writeFlashBlocks_data();
    void writeFlashBlocks();
    void writeConfigFrameCountsItsData();
    void bootInfoDecoding_data();
    void bootInfoDecoding();
    void deviceId_data();
    void deviceId();

    void openAndLineStates();
    void releaseIntoBootloaderTiming();
    void readBootInfoFirstStxAnswered();
    void readBootInfoDiscardsWaitingBytes();
    void readBootInfoReportsOnly25JunkBytes();
    void readBootInfoSyncRetries_data();
    void readBootInfoSyncRetries();
    void readBootInfoFailures_data();
    void readBootInfoFailures();
    void autobaudEtx();

    void nestedExchangesRefused();
    void staleReplyNeverTaken_data();
    void staleReplyNeverTaken();
    void lateAcknowledgementNotTakenByNextRequest();
    void quietLineBeforeNextSend_data();
    void quietLineBeforeNextSend();
    void replyAfterTimeOutOwesAShortQuiet();
    void failedBootInfoQuietsLineBeforeNextSync();
    void startByteSearchRunsToCallerTimeout_data();
    void startByteSearchRunsToCallerTimeout();
    void unreadReplyNeverTaken();
    void closeForgetsTheQuietWait();
};

// Values with the register started at 0: nothing and a single zero byte both leave 0, which is why
// a 0x00 gained at a reply's front goes unnoticed by the CRC.
void TestLink::crcCheckValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0x31C3;
    QTest::newRow("abc") << QByteArray("abc") << 0x9DD6;
    QTest::newRow("single zero") << hex("00") << 0x0000;
    QTest::newRow("nothing") << QByteArray() << 0x0000;
}

void TestLink::crcCheckValues()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    Crc16 c;
    // Sets the start value these vectors assume.
    c.setValue(0);
    c.update(data.constData(), data.size());
    QCOMPARE(int(c.value()), crc);
}

// A frame is STX 0f, the payload, its CRC low byte first, then ETX 04, with 05 placed before any
// byte of payload or CRC equal to 0f, 04 or 05; "plain" shows abc followed by d6 9d, the 0x9DD6 of
// crcCheckValues.
void TestLink::framing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("zero byte") << hex("00") << hex("0f00000004");
    QTest::newRow("empty") << QByteArray() << hex("0f000004");
    // Each of 04, 05 and 0f gets a 05 in front; the CRC bytes da d2 need none.
    QTest::newRow("control bytes in payload") << hex("04050f") << hex("0f05040505050fdad204");
    // The CRC of 0x22 is 0x0420: 20 goes first, then 04, which equals ETX and so goes out as 05 04
    // before the real ETX.
    QTest::newRow("CRC high byte is ETX") << hex("22") << hex("0f2220050404");
    QTest::newRow("CRC low byte is DLE") << hex("af") << hex("0faf05054404");
    QTest::newRow("CRC low byte is STX") << hex("e1") << hex("0fe1050fed04");
    QTest::newRow("plain") << QByteArray("abc") << hex("0f616263d69d04");
}

void TestLink::framing()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QCOMPARE(BootLink::framePacket(payload).toHex(' '), frame.toHex(' '));
}

void TestLink::receive_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QByteArray>("body");

    const QByteArray junk100(100, '\x11');
    QTest::newRow("plain packet") << hex("0f112204") << Result::Success << hex("1122");
    // Each 05 makes the next byte plain data, so 05 0f, 05 04 and 05 05 become 0f, 04 and 05;
    // readPacketRaw keeps whatever bytes precede ETX and checks no CRC.
    QTest::newRow("DLE before STX, ETX, DLE")
        << hex("0f050f05040505aa04") << Result::Success << hex("0f0405aa");
    QTest::newRow("100 junk bytes tolerated")
        << junk100 + hex("0f3304") << Result::Success << hex("33");
    // The extra 11 before the STX makes 101 junk bytes, one past what is tolerated.
    QTest::newRow("101 junk bytes")
        << junk100 + hex("110f3304") << Result::JunkInsteadOfStx << QByteArray();
    QTest::newRow("five restarts tolerated")
        << hex("0f110f120f130f140f150f2204") << Result::Success << hex("22");
    // A seventh STX is the sixth restart; it aborts as TimedOut, not as a code of its own.
    QTest::newRow("sixth restart")
        << hex("0f110f120f130f140f150f160f2204") << Result::TimedOut << QByteArray();
    QTest::newRow("silent line") << QByteArray() << Result::TimedOut << QByteArray();
    QTest::newRow("quiet mid-body") << hex("0f1122") << Result::TimedOut << QByteArray();
    QTest::newRow("quiet after DLE") << hex("0f1105") << Result::TimedOut << QByteArray();
    QTest::newRow("junk then quiet") << hex("1122") << Result::TimedOut << QByteArray();
}

void TestLink::receive()
{
    QFETCH(QByteArray, wire);
    QFETCH(Result, result);
    QFETCH(QByteArray, body);
    LinkMessages quiet;
    Rig rig;
    rig.line->input = wire;
    QByteArray out;
    // 30 ms is the time-out for the whole receive.
    QCOMPARE(rig.link.readPacketRaw(out, 30), result);
    if (result == Result::Success)
        QCOMPARE(out.toHex(' '), body.toHex(' '));
}

void TestLink::receiveLeavesBytesAfterEtx()
{
    Rig rig;
    // The first read stops at its ETX and leaves aa and a second packet; the second read meets aa
    // as junk before its STX and logs it once.
    rig.line->input = hex("0f1104aa0f2204");
    QByteArray out;
    QCOMPARE(rig.link.readPacketRaw(out, 30), Result::Success);
    QCOMPARE(rig.line->unread().toHex(), QByteArray("aa0f2204"));
    LinkMessages messages;
    QCOMPARE(rig.link.readPacketRaw(out, 30), Result::Success);
    QCOMPARE(out.toHex(), QByteArray("22"));
    QCOMPARE(messages.texts, QStringList{"Expected STX, received junk: AA"});
}

void TestLink::junkAndRestartWarnings()
{
    Rig rig;
    LinkMessages messages;
    QByteArray wire;
    // Twelve junk bytes, 0x21 to 0x2C, none of them a control byte.
    for (int i = 1; i <= 12; ++i)
        wire.append(char(0x20 + i));
    // One STX starts the packet and six more follow: five restarts are warned about and the sixth
    // aborts.
    wire += hex("0f110f120f130f140f150f160f");
    rig.line->input = wire;
    QByteArray out;
    QCOMPARE(rig.link.readPacketRaw(out, 30), Result::TimedOut);

    QStringList expected;
    for (int i = 1; i <= 9; ++i)
        expected << "Expected STX, received junk: " + QString::number(0x20 + i, 16).toUpper();
    // The tenth junk byte carries the suppression notice and bytes 11 and 12 log nothing.
    expected << "Expected STX, received junk: 2A... (further messages suppressed)";
    for (int i = 0; i < 5; ++i)
        expected << "Unexpected STX received, restarting receive packet.";
    expected << "Too many errors, aborting.";
    QCOMPARE(messages.texts, expected);
}

void TestLink::crcTest_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("warning");
    // A body shorter than the two CRC bytes cannot be checked and fails as BadChecksum.
    QTest::newRow("empty body") << hex("0f04") << Result::BadChecksum << QByteArray() << QString();
    QTest::newRow("one-byte body")
        << hex("0f1104") << Result::BadChecksum << QByteArray() << QString();
    QTest::newRow("valid empty payload")
        << hex("0f000004") << Result::Success << QByteArray() << QString();
    QTest::newRow("valid payload")
        << BootLink::framePacket(hex("04050f")) << Result::Success << hex("04050f") << QString();
    // The wire's CRC bytes d7 9d read low first as 9DD7 against the 9DD6 computed for abc; Length
    // counts the payload without its CRC.
    QTest::newRow("CRC mismatch") << hex("0f616263d79d04") << Result::BadChecksum << QByteArray()
                                  << "Packet CRC: 9DD7 Computed CRC: 9DD6 Length: 3";
}

void TestLink::crcTest()
{
    QFETCH(QByteArray, wire);
    QFETCH(Result, result);
    QFETCH(QByteArray, payload);
    QFETCH(QString, warning);
    Rig rig;
    LinkMessages messages;
    rig.line->input = wire;
    QByteArray out;
    QCOMPARE(rig.link.readPacket(out, 30), result);
    if (result == Result::Success)
        QCOMPARE(out.toHex(' '), payload.toHex(' '));
    QCOMPARE(messages.texts, warning.isEmpty() ? QStringList() : QStringList{warning});
}

void TestLink::bodyLengthBound_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<Result>("result");
    QTest::newRow("at the bound") << 1000 << 1000 << Result::Success;
    // Past the bound the receive gives up as TimedOut rather than a code of its own.
    QTest::newRow("past the bound") << 1000 << 1001 << Result::TimedOut;
    // The largest reply the protocol can ask for: 65535 four-byte words and the CRC.
    QTest::newRow("largest reply, default bound") << 0 << 0xFFFF * 4 + 2 << Result::Success;
}

void TestLink::bodyLengthBound()
{
    QFETCH(int, bound);
    QFETCH(int, bodyLength);
    QFETCH(Result, result);
    Rig rig;
    LinkMessages quiet;
    // A bound of 0 keeps the link's default, which must hold the 0xFFFF * 4 + 2 = 262142-byte
    // largest reply.
    if (bound > 0)
        rig.link.setMaxBodyLength(bound);
    rig.line->input = hex("0f") + QByteArray(bodyLength, '\x11') + hex("04");
    QByteArray out;
    // 60000 ms keeps time from ending the largest read before its length is tested.
    QCOMPARE(rig.link.readPacketRaw(out, 60000), result);
    if (result == Result::Success)
        QCOMPARE(out.size(), bodyLength);
}

void TestLink::bodyTimeBound()
{
    // A peer that streams body bytes and never sends ETX must not hold the receive, even
    // below the length bound.
    Rig rig;
    LinkMessages messages;
    int fed = 0;
    // Each call moves the virtual clock 1 ms and hands over one byte, STX and a byte on the first
    // call, so input never runs dry and the body keeps growing.
    rig.line->feeder = [&] {
        rig.line->virtualClock.sleepNs(1000000); // one byte a millisecond
        // Ends the packet after a few seconds, so a receive without the bound fails, not hangs.
        if (++fed > 3000)
            return hex("04");
        return fed == 1 ? hex("0f11") : hex("11");
    };
    QByteArray out;
    // With a 50 ms time-out the receive must stop a growing body at 2 × 50 = 100 ms, within 10 ms,
    // and warn once.
    QCOMPARE(rig.link.readPacketRaw(out, 50), Result::TimedOut);
    QVERIFY(rig.line->nowMs() > 100);
    QVERIFY2(rig.line->nowMs() <= 110, "the receive did not end at twice its time-out");
    QCOMPARE(messages.countStartingWith("Packet body still arriving"), 1);
}

void TestLink::transactionAttempts_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("writeLimit");
    QTest::addColumn<int>("retries");
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("writes");

    // badCrc claims a CRC of 0000 for the payload aa; the link must take it as a bad checksum and
    // retry.
    const QByteArray good = BootLink::framePacket(hex("aa"));
    const QByteArray badCrc = hex("0faa000004");
    const QByteArray junk(101, '\x11');
    // Attempts are 1 + retries: 4 retries give 5 writes before RetryLimitReached.
    QTest::newRow("silent, retries 4")
        << QList<QByteArray>{} << -1 << 4 << Result::RetryLimitReached << 5;
    // Junk before the STX ends the transaction at once, without a retry.
    QTest::newRow("junk is not retried")
        << QList<QByteArray>{junk} << -1 << 4 << Result::JunkInsteadOfStx << 1;
    QTest::newRow("bad CRC, then good")
        << QList<QByteArray>{badCrc, good} << -1 << 1 << Result::Success << 2;
    QTest::newRow("bad CRC every time")
        << QList<QByteArray>{badCrc, badCrc} << -1 << 1 << Result::RetryLimitReached << 2;
    // writeLimit 2 cuts each write short; every short write uses an attempt without reading, so 2
    // retries give 3 writes.
    QTest::newRow("short writes use attempts")
        << QList<QByteArray>{} << 2 << 2 << Result::RetryLimitReached << 3;
    QTest::newRow("no retries") << QList<QByteArray>{} << -1 << 0 << Result::RetryLimitReached << 1;
}

void TestLink::transactionAttempts()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, writeLimit);
    QFETCH(int, retries);
    QFETCH(Result, result);
    QFETCH(int, writes);
    Rig rig;
    LinkMessages quiet;
    rig.line->setBaudRate(115200);
    rig.line->writeLimit = writeLimit;
    for (const QByteArray &r : replies)
        rig.line->replies.enqueue(r);
    const QByteArray frame = BootLink::framePacket(hex("0b"));
    QByteArray reply;
    // 10 ms is each attempt's receive time-out.
    QCOMPARE(rig.link.transaction(frame, reply, retries, 10), result);
    QCOMPARE(rig.line->writes.size(), writes);
    if (result == Result::Success)
        QCOMPARE(reply.toHex(), QByteArray("aa"));
    // A short write must not be followed by a read that eats a later reply.
    if (writeLimit >= 0)
        QCOMPARE(rig.line->waitCalls, 0);
}

void TestLink::transmitTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<quint32>("ms");
    // The expected values fit ten bits a byte rounded down: 100 bytes are 1000 bits, 1000 / 19200
    // s = 52.08 ms gives 52, and at 115200 8.68 ms gives 8.
    QTest::newRow("19200") << 19200 << qint64(100) << 52u;
    QTest::newRow("115200") << 115200 << qint64(100) << 8u;
    // 262142 bytes × 10 bits × 1000 is 2 621 420 000, past a signed 32-bit int; divided by 9600 it
    // gives 273064 ms.
    QTest::newRow("largest reply at 9600, no overflow") << 9600 << qint64(0xFFFF * 4 + 2) << 273064u;
    // A baud rate of 0 yields 0 rather than a division by zero.
    QTest::newRow("no rate") << 0 << qint64(100) << 0u;
}

void TestLink::transmitTime()
{
    QFETCH(int, baud);
    QFETCH(qint64, bytes);
    QFETCH(quint32, ms);
    Rig rig;
    rig.line->setBaudRate(baud);
    QCOMPARE(rig.link.transmitTimeMs(bytes), ms);
}

void TestLink::errorTexts_data()
{
    // A code without a name shows as its number, so the numbers belong to the texts too.
    QTest::addColumn<Result>("code");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // Codes 0, 1, 3 and 4 have no text and show as their numbers.
    QTest::newRow("success") << Result::Success << 0 << "0";
    QTest::newRow("abort") << Result::Aborted << 1 << "1";
    QTest::newRow("open") << Result::PortOpenFailed << 3 << "3";
    QTest::newRow("write") << Result::WriteFailed << 4 << "4";
    QTest::newRow("retry") << Result::RetryLimitReached << 5 << "Retry limit reached";
    QTest::newRow("timeout") << Result::TimedOut << 8 << "Timed out";
    QTest::newRow("crc") << Result::BadChecksum << 9 << "Bad checksum";
    QTest::newRow("junk") << Result::JunkInsteadOfStx << 15 << "Received junk instead of STX";
    QTest::newRow("reply length") << Result::ReplyLengthMismatch << 16
                                  << "Reply of unexpected length";
    QTest::newRow("outside image")
        << Result::RangeOutsideImage << 17 << "Range outside the memory image";
    QTest::newRow("no progress") << Result::NoProgress << 18
                                 << "Request too small to make progress";
    QTest::newRow("link busy") << Result::Busy << 19 << "Busy with another exchange";
    QTest::newRow("bootloader region")
        << Result::BootloaderRegionUnsound << 20 << "Bootloader region cannot be protected";
    QTest::newRow("touches bootloader")
        << Result::TouchesBootloader << 21 << "Range reaches into the bootloader region";
    QTest::newRow("off grid") << Result::EraseOffBlockGrid << 22
                              << "Range is not made of whole erase blocks";
    QTest::newRow("block too large")
        << Result::WriteBlockTooLarge << 23 << "Bootloader buffer cannot hold one write block";
    QTest::newRow("no program data")
        << Result::NoProgramData << 24 << "Image holds no program data";
}

void TestLink::errorTexts()
{
    QFETCH(Result, code);
    QFETCH(int, number);
    QFETCH(QString, text);
    // Pins each code's number, since a renumbering would change the text shown for unnamed codes.
    QCOMPARE(int(code), number);
    QCOMPARE(BootLink::errorText(code), text);
}

void TestLink::packetKinds_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("bytes");
    using F = DeviceFamily::Code;
    QTest::newRow("bootloader info") << QByteArray(BootPacket(BootPacket::ReadBootloaderInfo))
                                     << hex("00");
    QTest::newRow("bulk erase") << QByteArray(BootPacket::bulkErase()) << hex("0b");
    // The command byte, then the address low byte first in four bytes, then the count low byte
    // first: 0x1234 becomes 34 12 00 00, 0x100 becomes 00 01.
    QTest::newRow("read flash 16") << QByteArray(BootPacket::readFlash(F::Family16, 0x1234, 0x100))
                                   << hex("01341200000001");
    // The address's top byte 80 is bit 31, which the Family32 request sets.
    QTest::newRow("read flash 32 sets bit 31")
        << QByteArray(BootPacket::readFlash(F::Family32, 0x1000, 2)) << hex("01001000800200");
    // The count is in 4096-byte blocks: (0x3000 − 0x1000) / 4096 = 2.
    QTest::newRow("flash CRC 32, [0x1000,0x3000) in 4096 blocks")
        << QByteArray(BootPacket::readFlashCrc(F::Family32, 0x1000, (0x3000 - 0x1000) / 4096))
        << hex("02001000800200");
    QTest::newRow("flash CRC 16") << QByteArray(BootPacket::readFlashCrc(F::Family16, 0x400, 3))
                                  << hex("02000400000300");
    QTest::newRow("erase") << QByteArray(BootPacket::eraseFlash(0xF800, 4)) << hex("0300f8000004");
    QTest::newRow("read EEPROM") << QByteArray(BootPacket::readEeprom(0xF00000, 0x400))
                                 << hex("050000f0000004");
    // Write packets put the data after the two-byte count, here 41 42 for "AB".
    QTest::newRow("write EEPROM") << QByteArray(BootPacket::writeEeprom(0xF00010, "AB"))
                                  << hex("061000f00002004142");
    // Here the count that precedes the data takes a single byte, 03.
    QTest::newRow("write config") << QByteArray(BootPacket::writeConfig(0x300000, hex("aabbcc")))
                                  << hex("070000300003aabbcc");
}

void TestLink::packetKinds()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, bytes);
    QCOMPARE(packet.toHex(' '), bytes.toHex(' '));
}

void TestLink::writeFlashBlocks_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<int>("writeBlockSize");
    QTest::addColumn<int>("bytesPerWord");
    QTest::addColumn<int>("packetLength");
    QTest::addColumn<int>("blocks");
    // A 6-byte header plus the data: 6 + 128 = 134; 128 bytes in 64-byte blocks make 2.
    QTest::newRow("Family16, two blocks") << 4 << 128 << 64 << 2 << 134 << 2;
    // The Family14 block size counts 2-byte words: 32 words are 64 bytes, so 128 bytes make two
    // blocks.
    QTest::newRow("Family14, word units") << 2 << 128 << 32 << 2 << 134 << 2;
    QTest::newRow("Family24") << 5 << 192 << 128 << 3 << 198 << 1;
    // Family32 puts three zero pad bytes after the header: 6 + 3 + 64 = 73, checked below at
    // offset 6.
    QTest::newRow("Family32, three pad bytes") << 8 << 64 << 64 << 4 << 73 << 1;
    // A block size of 0 gives 0 blocks instead of a division.
    QTest::newRow("no block size") << 4 << 64 << 0 << 2 << 70 << 0;
}

void TestLink::writeFlashBlocks()
{
    QFETCH(int, family);
    QFETCH(int, dataBytes);
    QFETCH(int, writeBlockSize);
    QFETCH(int, bytesPerWord);
    QFETCH(int, packetLength);
    QFETCH(int, blocks);
    const QByteArray data(dataBytes, '\x5a');
    BootPacket p = BootPacket::writeFlash(family, 0x2000, data, writeBlockSize, bytesPerWord);
    QCOMPARE(int(p.size()), packetLength);
    QCOMPARE(p.blocks(), blocks);
    QCOMPARE(p.address(), 0x2000u);
    // The data goes last, unchanged, whatever padding the family adds before it.
    QVERIFY(p.endsWith(data));
    if (family == DeviceFamily::Family32)
        QCOMPARE(p.mid(6, 3), QByteArray(3, '\0'));
}

void TestLink::writeConfigFrameCountsItsData()
{
    // blocks() stays 0 until frame() fills in the data length, here the 2 bytes appended.
    BootPacket p(BootPacket::WriteConfig);
    p.setAddress(0x300000);
    p.append(hex("0102"));
    QCOMPARE(p.blocks(), 0);
    const QByteArray frame = p.frame();
    QCOMPARE(p.blocks(), 2);
    // The count byte in the frame is that same 2.
    QCOMPARE(frame, BootLink::framePacket(hex("070000300002") + hex("0102")));
    QCOMPARE(BootPacket(BootPacket::BulkErase).blocks(), 0);
}

void TestLink::bootInfoDecoding_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mask");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("end");
    QTest::addColumn<int>("deviceId");
    // A 10-byte reply carries no device id; 12 bytes add one, read here as 0x1280 from 80 12.
    QTest::newRow("ten bytes, no id") << hex("00010105000400f00000") << 1 << 5 << 4 << 0
                                      << 0xF000u << 0xF100u << 0;
    QTest::newRow("family and mask share byte 5") << hex("00040105012400fc0000") << 1 << 5 << 4
                                                  << 0x2001 << 0xFC00u << 0x10000u << 0;
    QTest::newRow("with device id") << hex("00040105012400fc00008012") << 1 << 5 << 4 << 0x2001
                                    << 0xFC00u << 0x10000u << 0x1280;
    // The CRC starts from 0: a 0x00 gained at the front of a reply passes it, so only the
    // length tells a damaged reply (decoded, it would be family 1 with a bogus region).
    QTest::newRow("eleven bytes") << hex("0000010105000400f00000") << 0 << 0 << 0 << 0 << 0u
                                  << 0u << 0;
    // Thirteen bytes, one 0x00 more than the twelve accepted, decode to all zeros, like the eleven
    // above.
    QTest::newRow("thirteen bytes") << hex("0000040105012400fc00001306") << 0 << 0 << 0 << 0
                                    << 0u << 0u << 0;
    QTest::newRow("32-bit start") << hex("0010020a0008000000bf") << 2 << 10 << 8 << 0
                                  << 0xBF000000u << 0xBF001000u << 0;
    // Too short a payload decodes to all zeros and counts as unanswered.
    QTest::newRow("too short") << hex("000101050004") << 0 << 0 << 0 << 0 << 0u << 0u << 0;
}

void TestLink::bootInfoDecoding()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, family);
    QFETCH(int, mask);
    QFETCH(quint32, start);
    QFETCH(quint32, end);
    QFETCH(int, deviceId);
    LinkMessages messages;
    const BootInfo info = BootInfo::decode(payload);
    QCOMPARE(int(info.majorVersion), major);
    QCOMPARE(int(info.minorVersion), minor);
    QCOMPARE(int(info.familyId), family);
    QCOMPARE(int(info.commandMask), mask);
    QCOMPARE(info.startBootloader, start);
    QCOMPARE(info.endBootloader, end);
    QCOMPARE(int(info.deviceId), deviceId);
    // answered() is true exactly when either version part is nonzero.
    QCOMPARE(info.answered(), major != 0 || minor != 0);
    // An answered decode logs its version with the minor part in two digits, such as v1.05, and
    // the bootloader region in hex.
    if (info.answered())
        QCOMPARE(messages.texts.value(0),
                 QString::asprintf("Firmware v%d.%02d at address %x to %x.", major, minor, start,
                                   end));
}

void TestLink::deviceId_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QByteArray>("replyWire");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<quint32>("deviceId");
    QTest::addColumn<quint32>("revision");
    const QByteArray junk(101, '\x11');
    // Each family sends a readFlash request for its own address and width; the reply's bytes are
    // split into device id and revision.
    QTest::newRow("Family16") << 4 << BootLink::framePacket(hex("4112")) << hex("01feff3f000200")
                              << 0x92u << 1u;
    QTest::newRow("Family14") << 2 << BootLink::framePacket(hex("41120000"))
                              << hex("01feff3f000200") << 0x92u << 1u;
    // An unknown family (9) sends the Family16 request and decodes its reply the same way.
    QTest::newRow("unknown family as Family16") << 9 << BootLink::framePacket(hex("6dc2"))
                                                << hex("01feff3f000200") << 0x613u << 0xDu;
    QTest::newRow("Family24") << 5 << BootLink::framePacket(hex("341200050100"))
                              << hex("010000ff000200") << 0x1234u << 0x105u;
    QTest::newRow("Family32") << 8 << BootLink::framePacket(hex("003061a0"))
                              << hex("0120f280bf0100") << 0x13u << 0xA06u;
    // A reply shorter or longer than the family expects yields a zero id and revision rather than
    // a partial decode.
    QTest::newRow("Family24 short reply") << 5 << BootLink::framePacket(hex("3412"))
                                          << hex("010000ff000200") << 0u << 0u;
    QTest::newRow("Family16 reply with a 0x00 in front")
        << 4 << BootLink::framePacket(hex("004112")) << hex("01feff3f000200") << 0u << 0u;
    // 101 junk bytes make the exchange fail; the identity is then all zeros.
    QTest::newRow("exchange fails") << 4 << junk << hex("01feff3f000200") << 0u << 0u;
}

void TestLink::deviceId()
{
    QFETCH(int, family);
    QFETCH(QByteArray, replyWire);
    QFETCH(QByteArray, request);
    QFETCH(quint32, deviceId);
    QFETCH(quint32, revision);
    Rig rig;
    LinkMessages quiet;
    rig.line->replies.enqueue(replyWire);
    const DeviceIdentity id = rig.link.readDeviceId(family);
    // The request is the first write the link makes.
    QCOMPARE(rig.line->writes.value(0), BootLink::framePacket(request));
    QCOMPARE(id.deviceId, deviceId);
    QCOMPARE(id.revision, revision);
}

void TestLink::openAndLineStates()
{
    auto *line = new ScriptedLine;
    BootLink link{std::unique_ptr<SerialLine>(line)};

    // Line operations on a closed port do nothing.
    link.assertReset();
    link.assertBreak();
    link.releaseIntoBootloader();
    link.sendAutobaudEtx();
    // Reading the boot info on a closed port writes nothing and gives an unanswered result.
    QVERIFY(!link.readBootInfo(10).answered());
    QVERIFY(line->events.isEmpty());
    QVERIFY(line->writes.isEmpty());

    line->openSucceeds = false;
    // A failed open is reported and leaves the link closed, so the next open tries again.
    QCOMPARE(link.open(), Result::PortOpenFailed);
    QVERIFY(!link.isOpen());
    line->openSucceeds = true;
    QCOMPARE(link.open(), Result::Success);
    QCOMPARE(link.open(), Result::Success);
    QCOMPARE(line->openCount, 2); // the second open left the open port alone
    QVERIFY(link.isOpen());

    line->setBaudRate(115200);
    // The text is the line's current baud rate, not one cached at open.
    QCOMPARE(link.baudRateText(), QStringLiteral("115200"));

    link.assertReset();
    link.assertBreak();
    link.clearBreak();
    link.releaseReset();
    // assertReset sets RTS on and DTR off; assertBreak flushes before BREAK on; clearBreak and
    // releaseReset undo them in that order.
    QCOMPARE(line->eventNames(), QStringList({"RTS on", "DTR off", "flush on", "BREAK on",
                                              "BREAK off", "RTS off", "DTR on"}));
    link.close();
    QVERIFY(!link.isOpen());
    // Closing an already closed link must do nothing.
    link.close();
}

void TestLink::releaseIntoBootloaderTiming()
{
    Rig rig;
    const qint64 before = rig.line->virtualClock.nowNs();
    rig.link.releaseIntoBootloader();
    const qint64 after = rig.line->virtualClock.nowNs();
    QCOMPARE(rig.line->eventNames(), QStringList({"RTS off", "DTR on", "BREAK off"}));
    const qint64 released = rig.line->eventTime("DTR", true);
    const qint64 breakOff = rig.line->eventTime("BREAK", false);
    // Read on the virtual clock, so these gaps are what the link waits, not scheduling noise.
    QVERIFY2(breakOff - released >= 5'000'000, "BREAK went off too soon after the reset");
    QVERIFY2(after - breakOff >= 35'000'000, "the bootloader was not given time to settle");
    QVERIFY(after - before >= 40'000'000);
}

void TestLink::readBootInfoFirstStxAnswered()
{
    Rig rig;
    LinkMessages messages;
    const QByteArray infoPayload = hex("00040105012400fc00001306");
    // The lone STX the link writes is answered by an STX; the second reply, the framed info
    // without its STX, answers the request that follows.
    rig.line->replies.enqueue(hex("0f"));
    rig.line->replies.enqueue(BootLink::framePacket(infoPayload).mid(1));
    const BootInfo info = rig.link.readBootInfo(2);
    QCOMPARE(rig.line->writes.size(), 2);
    QCOMPARE(rig.line->writes.at(0), hex("0f"));
    // After the answering STX the link sends the framed request without its own STX.
    QCOMPARE(rig.line->writes.at(1), BootLink::framePacket(hex("00")).mid(1));
    QCOMPARE(int(info.majorVersion), 1);
    QCOMPARE(int(info.minorVersion), 5);
    QCOMPARE(int(info.familyId), 4);
    QCOMPARE(info.startBootloader, 0xFC00u);
    QCOMPARE(info.endBootloader, 0x10000u);
    // The 12-byte payload carries the device id 0x613.
    QCOMPARE(int(info.deviceId), 0x613);
    QCOMPARE(messages.countStartingWith("write 1. "), 1);
    QCOMPARE(messages.countStartingWith("Received STX, sending packet. "), 1);
    QCOMPARE(messages.countStartingWith("send packet. "), 1);
    QCOMPARE(messages.countStartingWith("get packet: "), 1);
    QCOMPARE(messages.countStartingWith("Timed out waiting for sync"), 0);
}

void TestLink::readBootInfoDiscardsWaitingBytes()
{
    Rig rig;
    LinkMessages messages;
    // Stale bytes, including a would-be STX and a whole stale reply, are gone before the sync.
    rig.line->input = hex("aa0f") + BootLink::framePacket(hex("00000909"));
    // Each write takes the next queued reply, so these answer the sync STX and the request in
    // turn.
    rig.line->replies.enqueue(hex("0f"));
    rig.line->replies.enqueue(BootLink::framePacket(hex("00010105000400f00000")).mid(1));
    const BootInfo info = rig.link.readBootInfo(2);
    QCOMPARE(int(info.minorVersion), 5);
    QCOMPARE(info.startBootloader, 0xF000u);
    QCOMPARE(messages.countStartingWith("Received junk"), 0);
    QCOMPARE(messages.countStartingWith("Expected STX"), 0);
}

void TestLink::readBootInfoReportsOnly25JunkBytes()
{
    Rig rig;
    LinkMessages messages;
    // Thirty junk bytes come ahead of the STX that answers the sync.
    rig.line->replies.enqueue(QByteArray(30, '\x3c') + hex("0f"));
    rig.line->replies.enqueue(BootLink::framePacket(hex("00010105000400f00000")).mid(1));
    const BootInfo info = rig.link.readBootInfo(2);
    QVERIFY(info.answered());
    // Only the first 25 junk bytes are logged, and the sync still succeeds without a second STX.
    QCOMPARE(messages.countStartingWith("Received junk 3c "), 25);
    QCOMPARE(rig.line->writes.size(), 2);
}

void TestLink::readBootInfoSyncRetries_data()
{
    QTest::addColumn<int>("syncRetries");
    // The bootloader answers the STX with this number (0: never), this long after it.
    QTest::addColumn<int>("answeredStx");
    QTest::addColumn<int>("answerDelayMs");
    QTest::addColumn<int>("stxWrites");
    QTest::newRow("silent, no retry") << 0 << 0 << 0 << 1;
    QTest::newRow("silent, two retries") << 2 << 0 << 0 << 3;
    // Over a real line the answer comes a few milliseconds after the STX.
    QTest::newRow("only STX answered late") << 0 << 1 << 3 << 1;
    QTest::newRow("last STX answered late") << 2 << 3 << 30 << 3;
}

void TestLink::readBootInfoSyncRetries()
{
    QFETCH(int, syncRetries);
    QFETCH(int, answeredStx);
    QFETCH(int, answerDelayMs);
    QFETCH(int, stxWrites);
    Rig rig;
    LinkMessages messages;
    if (answeredStx > 0) {
        // Empty replies for the unanswered STXs keep each queued answer lined up with the write it
        // belongs to.
        for (int i = 1; i < answeredStx; ++i)
            rig.line->replies.enqueue(QByteArray());
        // The answering STX arrives answerDelayMs after its write, not at once.
        rig.line->replies.enqueue({hex("0f"), answerDelayMs});
        rig.line->replies.enqueue(BootLink::framePacket(hex("00010105000400f00000")).mid(1));
    }
    const BootInfo info = rig.link.readBootInfo(syncRetries);
    QCOMPARE(info.answered(), answeredStx > 0);
    QCOMPARE(info.startBootloader, answeredStx > 0 ? 0xF000u : 0u);
    QCOMPARE(rig.line->writes.mid(0, stxWrites), QList<QByteArray>(stxWrites, hex("0f")));
    // Each STX counts; only an answered sync adds the request write.
    QCOMPARE(rig.line->writes.size(), stxWrites + (answeredStx > 0 ? 1 : 0));
    for (int i = 1; i < stxWrites; ++i) {
        // Consecutive STXs must be more than 40 ms apart.
        const qint64 gap = rig.line->writeTimesNs.at(i) - rig.line->writeTimesNs.at(i - 1);
        QVERIFY2(gap > 40'000'000, "another STX went out before the sync interval passed");
    }
    // The last STX, like every other, gets a whole sync interval for its answer.
    if (answeredStx == 0)
        QVERIFY(rig.line->virtualClock.nowNs() - rig.line->writeTimesNs.last() > 40'000'000);
    QStringList warnings;
    for (int i = 0; i < stxWrites - 1; ++i)
        warnings << QStringLiteral("Timed out waiting for sync, sending another STX. timeout: %1")
                        .arg(syncRetries - i);
    QStringList seen;
    for (const QString &t : messages.texts)
        if (t.startsWith("Timed out waiting"))
            seen << t;
    QCOMPARE(seen, warnings);
    // Waiting for the answer sleeps on the line instead of spinning.
    QVERIFY(rig.line->waitCalls < 200);
}

void TestLink::readBootInfoFailures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("writeLimit");
    QTest::addColumn<QString>("warning");
    // A write limit of 1 lets the one-byte STX through but cuts the request short.
    QTest::newRow("request not taken") << QByteArray() << 1
                                       << "could not transmit bootinfo request";
    QTest::newRow("bad CRC") << hex("00010105000400f000000000") << -1 << "Bad checksum";
    // A reply of only ETX has no room for a CRC and fails as Bad checksum.
    QTest::newRow("empty reply") << QByteArray() << -1 << "Bad checksum";
    // A 0x00 inserted after the start byte keeps the CRC (it starts from 0): the board's reply
    // would decode as family 1 with a bogus bootloader region.
    const auto body = [](const QByteArray &payload) {
        // Drops the STX and ETX: the answering STX already starts the reply, and 1407 appends the
        // ETX.
        return BootLink::framePacket(payload).mid(1).chopped(1);
    };
    QTest::newRow("0x00 inserted, 12-byte reply") << body(hex("0000040105012400fc00001306")) << -1
                                                  << "Bootloader info of 13 bytes; expected 10 or 12.";
    QTest::newRow("0x00 inserted, 10-byte reply") << body(hex("0000010105000400f00000")) << -1
                                                  << "Bootloader info of 11 bytes; expected 10 or 12.";
}

void TestLink::readBootInfoFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, writeLimit);
    QFETCH(QString, warning);
    Rig rig;
    LinkMessages messages;
    rig.line->writeLimit = writeLimit;
    rig.line->replies.enqueue(hex("0f"));
    // The answering STX stays unread and starts the reply.
    rig.line->replies.enqueue(reply + hex("04"));
    const BootInfo info = rig.link.readBootInfo(2);
    QVERIFY(!info.answered());
    QCOMPARE(info.familyId, quint8(0));
    QCOMPARE(info.endBootloader, 0u);
    // All captured lines are shown on failure so the missing warning can be found.
    QVERIFY2(messages.texts.contains(warning), qPrintable(messages.texts.join('\n')));
    // Whatever else the bootloader still sends must not meet the next request.
    QCOMPARE(rig.link.quietLinePending(), writeLimit < 0);
}

void TestLink::autobaudEtx()
{
    Rig rig;
    LinkMessages messages;
    rig.link.sendAutobaudEtx();
    // Only ETX goes out, with no framing around it.
    QCOMPARE(rig.line->writes, QList<QByteArray>{hex("04")});
    QCOMPARE(messages.texts,
             QStringList{"Sending ETX to force autobaud re-entry for baud rate change."});
}

void TestLink::nestedExchangesRefused()
{
    // Whatever the window starts from an event served while the link waits must not use it:
    // it would swap replies with the exchange in progress.
    Rig rig;
    LinkMessages messages;
    const QByteArray outerReply = hex("aabbccdd");
    // Noise first, so the link also waits while hunting for the start byte.
    rig.line->replies.enqueue({hex("55"), 5});
    // The reply comes at 20 ms, after the noise byte at 5 ms, so the link waits both before and
    // after the stray byte.
    rig.line->arriveAt(20, BootLink::framePacket(outerReply));

    int hookCalls = 0;
    QList<Result> inner;
    bool innerIdZero = false;
    bool innerInfoEmpty = false;
    // The hook runs while the link waits; only its first call tries the inner exchanges, the rest
    // just count.
    rig.link.setIdleHook([&] {
        if (++hookCalls > 1)
            return;
        BootLink &link = rig.link;
        const QByteArray frame = BootLink::framePacket(hex("0b"));
        QByteArray out;
        // Every inner call must return Busy and write nothing while the outer transaction is in
        // progress.
        inner << link.writePacket(frame) << link.readPacketRaw(out, 50)
              << link.readPacket(out, 50) << link.readPacketOfLength(out, 50, 4)
              << link.readPacketRawOfLength(out, 50, 4) << link.transaction(frame, out, 1, 50)
              << link.transaction(frame, out, 1, 50, 4);
        innerIdZero = link.readDeviceId(DeviceFamily::Family16).deviceId == 0;
        innerInfoEmpty = !link.readBootInfo(2).answered();
        link.sendAutobaudEtx();
    });

    QByteArray reply;
    const QByteArray request = BootPacket::readEeprom(0xF00000, 4).frame();
    // No retries, 100 ms time-out, and a reply of exactly 4 bytes.
    QCOMPARE(rig.link.transaction(request, reply, 0, 100, 4), Result::Success);
    QCOMPARE(reply.toHex(), outerReply.toHex());
    QVERIFY(hookCalls > 1);
    // All seven inner calls are refused.
    QCOMPARE(inner, QList<Result>(7, Result::Busy));
    QVERIFY(innerIdZero);
    QVERIFY(innerInfoEmpty);
    // Only the outer request went out: the refused calls, the inner device-id and boot-info reads
    // and the autobaud ETX wrote nothing.
    QCOMPARE(rig.line->writes, QList<QByteArray>{request});
    // The link no longer counts itself as serving the hook once the transaction returns.
    QVERIFY(!rig.link.servingIdle());
}

void TestLink::staleReplyNeverTaken_data()
{
    QTest::addColumn<bool>("byTransaction");
    QTest::newRow("transaction retry") << true;
    QTest::newRow("request after a timed-out one") << false;
}

void TestLink::staleReplyNeverTaken()
{
    // The first request's reply comes after its time-out, while the next request waits for
    // its own; replies carry no command code, so only timing keeps them apart.
    QFETCH(bool, byTransaction);
    Rig rig;
    LinkMessages quiet;
    rig.line->setBaudRate(115200);
    const QByteArray stale = hex("11111111");
    const QByteArray fresh = hex("22222222");
    // The first reply comes at 120 ms, past the 100 ms time-out; the second comes 30 ms after the
    // second write.
    rig.line->replies.enqueue({BootLink::framePacket(stale), 120});
    rig.line->replies.enqueue({BootLink::framePacket(fresh), 30});
    const QByteArray request = BootPacket::readEeprom(0xF00000, 4).frame();

    QByteArray reply;
    Result result = Result::Success;
    if (byTransaction) {
        // One retry: the first attempt times out at 100 ms and the retry must get the fresh reply.
        result = rig.link.transaction(request, reply, 1, 100, 4);
    } else {
        QCOMPARE(rig.link.writePacket(request), Result::Success);
        QCOMPARE(rig.link.readPacketOfLength(reply, 100, 4), Result::TimedOut);
        QCOMPARE(rig.link.writePacket(request), Result::Success);
        result = rig.link.readPacketOfLength(reply, 100, 4);
    }
    QCOMPARE(result, Result::Success);
    QCOMPARE(reply.toHex(), fresh.toHex());
    // The second request went out only once the late reply had come and the line had then
    // been quiet for the time-out.
    QCOMPARE(rig.line->writes.size(), 2);
    // 120 ms for the late reply plus 100 ms of quiet after it: at least 220 ms.
    QVERIFY(rig.line->writeTimesNs.at(1) >= (120 + 100) * 1'000'000LL);
}

void TestLink::unreadReplyNeverTaken()
{
    // An operation that stops after a request (an abort between packets) leaves its reply on
    // the way; the next request must not take it for its own.
    Rig rig;
    LinkMessages quiet;
    rig.line->setBaudRate(115200);
    const QByteArray abandoned = hex("11111111");
    const QByteArray wanted = hex("22222222");
    // The abandoned reply comes 50 ms after the first write, which nobody reads.
    rig.line->replies.enqueue({BootLink::framePacket(abandoned), 50});
    rig.line->replies.enqueue({BootLink::framePacket(wanted), 80});
    // The reply to this request is never read, so the link owes its wait.
    QCOMPARE(rig.link.writePacket(BootPacket::readEeprom(0xF00000, 4).frame()), Result::Success);

    QByteArray reply;
    QCOMPARE(rig.link.transaction(BootPacket::readEeprom(0xF00100, 4).frame(), reply, 0, 100, 4),
             Result::Success);
    QCOMPARE(reply.toHex(), wanted.toHex());
    // The second request waited for the first reply and a read time-out of quiet after it.
    QCOMPARE(rig.line->writes.size(), 2);
    // 50 ms for the abandoned reply plus the port's 500 ms read time-out: at least 550 ms.
    QVERIFY(rig.line->writeTimesNs.at(1) >= (50 + 500) * 1'000'000LL);
    QCOMPARE(quiet.countStartingWith("The last request's reply was not read"), 1);
}

void TestLink::closeForgetsTheQuietWait()
{
    // A long time-out failed (an EEPROM write of many bytes); the person reconnects.
    Rig rig;
    LinkMessages quiet;
    QByteArray reply;
    // 5000 ms on a silent line leaves a quiet wait that long.
    QCOMPARE(rig.link.readPacket(reply, 5000), Result::TimedOut);
    QVERIFY(rig.link.quietLinePending());
    rig.link.close();
    QCOMPARE(rig.link.open(), Result::Success);
    QVERIFY(!rig.link.quietLinePending());
    const qint64 reopenedNs = rig.line->virtualClock.nowNs();
    QCOMPARE(rig.link.writePacket(hex("0f0b0b7004")), Result::Success);
    // The first write after reopening goes out at the reopening time, with no wait.
    QCOMPARE(rig.line->writeTimesNs.value(0), reopenedNs);
}

void TestLink::lateAcknowledgementNotTakenByNextRequest()
{
    Rig rig;
    LinkMessages quiet;
    rig.line->setBaudRate(115200);
    // The first write is acknowledged too late; the second is never acknowledged.
    rig.line->replies.enqueue({BootLink::framePacket(hex("00")), 120});
    QByteArray reply;
    // The acknowledgement comes at 120 ms, after the 100 ms time-out, and no retry is allowed.
    QCOMPARE(rig.link.transaction(BootPacket::writeEeprom(0xF00000, "AB").frame(), reply, 0, 100),
             Result::RetryLimitReached);
    // This request must first let the late acknowledgement go by; its own never comes, so it fails
    // too rather than taking the old one.
    QCOMPARE(rig.link.transaction(BootPacket::writeEeprom(0xF00010, "CD").frame(), reply, 0, 100),
             Result::RetryLimitReached);
    QCOMPARE(rig.line->writes.size(), 2);
    // The late acknowledgement was read and discarded, not left for a later read.
    QCOMPARE(rig.line->unread(), QByteArray());
}

void TestLink::quietLineBeforeNextSend_data()
{
    QTest::addColumn<QByteArray>("replyWire");
    QTest::addColumn<int>("expectedLength"); // -1: readPacket, any length
    QTest::addColumn<bool>("raw");           // readPacketRawOfLength (flash CRC replies)
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("lateByteAfterMs"); // after the failure; -1: none
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("quietMs"); // from the failure (or the late byte) to the next send

    const QByteArray none;
    // On a silent line the wait is the time-out just used, raised to MinQuietMs when shorter, as
    // 30 ms is.
    QTest::newRow("silent, short time-out: at least MinQuietMs")
        << none << -1 << false << 30 << -1 << Result::TimedOut << BootLink::MinQuietMs;
    QTest::newRow("silent: the time-out just used")
        << none << -1 << false << 250 << -1 << Result::TimedOut << 250;
    // A byte 60 ms after the failure restarts the 100 ms quiet from its arrival.
    QTest::newRow("a late byte starts the quiet time again")
        << none << -1 << false << 100 << 60 << Result::TimedOut << 100;
    // A reply that came whole but damaged was the answer: only its own tail can follow.
    const int tail = BootLink::DamagedReplyQuietMs;
    // A whole but damaged reply owes only DamagedReplyQuietMs, even with a 400 ms time-out.
    QTest::newRow("bad checksum, long time-out: the reply's tail only")
        << hex("0f616263d79d04") << -1 << false << 400 << -1 << Result::BadChecksum << tail;
    QTest::newRow("wrong length") << BootLink::framePacket(hex("00aabb")) << 2 << false << 30 << -1
                                  << Result::ReplyLengthMismatch << tail;
    QTest::newRow("wrong length, raw")
        << hex("0f00aabbccdd04") << 4 << true << 30 << -1 << Result::ReplyLengthMismatch << tail;
    // 101 junk bytes are treated as a damaged reply.
    QTest::newRow("junk instead of STX")
        << QByteArray(101, '\x11') << -1 << false << 30 << -1 << Result::JunkInsteadOfStx << tail;
    QTest::newRow("a late byte after a damaged reply starts the quiet time again")
        << hex("0f616263d79d04") << -1 << false << 30 << 20 << Result::BadChecksum << tail;
    // A good reply owes no wait, so the next send goes at once.
    QTest::newRow("good reply: no wait")
        << BootLink::framePacket(hex("aabb")) << 2 << false << 30 << -1 << Result::Success << 0;
}

void TestLink::quietLineBeforeNextSend()
{
    QFETCH(QByteArray, replyWire);
    QFETCH(int, expectedLength);
    QFETCH(bool, raw);
    QFETCH(int, timeoutMs);
    QFETCH(int, lateByteAfterMs);
    QFETCH(Result, result);
    QFETCH(int, quietMs);
    Rig rig;
    LinkMessages messages;
    rig.line->input = replyWire;
    QByteArray out;
    // -1 picks readPacket, raw picks readPacketRawOfLength, otherwise readPacketOfLength.
    const Result got = expectedLength < 0 ? rig.link.readPacket(out, timeoutMs)
        : raw ? rig.link.readPacketRawOfLength(out, timeoutMs, expectedLength)
              : rig.link.readPacketOfLength(out, timeoutMs, expectedLength);
    QCOMPARE(got, result);
    QCOMPARE(rig.link.quietLinePending(), quietMs > 0);
    qint64 quietFromMs = rig.line->nowMs();
    if (lateByteAfterMs >= 0) {
        quietFromMs += lateByteAfterMs;
        // The late byte is placed relative to the failure on the virtual clock.
        rig.line->arriveAt(quietFromMs, hex("0f"));
    }
    QCOMPARE(rig.link.writePacket(hex("0f0b0b7004")), Result::Success);
    // On the virtual clock the send time is exact: the quiet start plus quietMs.
    QCOMPARE(rig.line->writeTimesNs.value(0) / 1'000'000, quietFromMs + quietMs);
    // What came in meanwhile is gone; the next send owes nothing.
    QCOMPARE(rig.line->unread(), QByteArray());
    QVERIFY(!rig.link.quietLinePending());
    // The late byte is logged once as discarded.
    QCOMPARE(messages.countStartingWith("Discarded 1 late bytes"), lateByteAfterMs >= 0 ? 1 : 0);
}

void TestLink::replyAfterTimeOutOwesAShortQuiet()
{
    // The reply that ends a run of time-outs may be the late answer to an earlier attempt,
    // with the last attempt's answer right behind it.
    Rig rig;
    QByteArray out;
    QCOMPARE(rig.link.writePacket(hex("0f0b0b7004")), Result::Success);
    QCOMPARE(rig.link.readPacket(out, 30), Result::TimedOut);
    // Both frames arrive together: the first answers the timed-out request, the second the resend.
    rig.line->replies.enqueue({BootLink::framePacket(hex("aabb")) + BootLink::framePacket(hex("ccdd")), 0});
    QCOMPARE(rig.link.writePacket(hex("0f0b0b7004")), Result::Success);
    const qint64 resentMs = rig.line->nowMs();
    QCOMPARE(rig.link.readPacket(out, 30), Result::Success);
    QCOMPARE(out, hex("aabb"));
    // Even a good reply after a time-out leaves a wait, since another answer may be on its way.
    QVERIFY(rig.link.quietLinePending());
    // The third request waits DamagedReplyQuietMs from the read, which happened at resentMs, and
    // the second frame is dropped meanwhile.
    QCOMPARE(rig.link.writePacket(hex("0f0b0b7004")), Result::Success);
    // The answer queued behind was let go by, not taken for the third request's.
    QCOMPARE(rig.line->writeTimesNs.last() / 1'000'000, resentMs + BootLink::DamagedReplyQuietMs);
    QCOMPARE(rig.line->unread(), QByteArray());
}

void TestLink::failedBootInfoQuietsLineBeforeNextSync()
{
    Rig rig;
    LinkMessages quiet;
    rig.line->replies.enqueue(hex("0f"));
    // The request's reply starts but never reaches ETX.
    rig.line->replies.enqueue(hex("aa")); // a reply that never ends
    // No sync retries, so a single STX and request are written.
    QVERIFY(!rig.link.readBootInfo(0).answered());
    const qint64 failedAtMs = rig.line->nowMs();
    // Its late rest arrives, then the target is reset and synchronised again.
    rig.line->arriveAt(failedAtMs + 300, hex("bbcc0f"));
    rig.line->replies.enqueue(hex("0f"));
    rig.line->replies.enqueue(BootLink::framePacket(hex("00010105000400f00000")).mid(1));
    const BootInfo info = rig.link.readBootInfo(0);
    QVERIFY(info.answered());
    // Two syncs, each an STX and a request: four writes.
    QCOMPARE(rig.line->writes.size(), 4);
    // The bootloader info reply waits 1000 ms; the line owed that long a quiet time.
    QCOMPARE(rig.line->writeTimesNs.at(2) / 1'000'000, failedAtMs + 300 + 1000);
}

void TestLink::startByteSearchRunsToCallerTimeout_data()
{
    QTest::addColumn<int>("replyAtMs"); // -1: never
    QTest::addColumn<Result>("result");
    // A stray byte before the reply must not end the STX search at the port's 500 ms read
    // time-out.
    QTest::newRow("slow reply after a stray byte") << 800 << Result::Success;
    QTest::newRow("stray byte, then silence") << -1 << Result::TimedOut;
}

void TestLink::startByteSearchRunsToCallerTimeout()
{
    QFETCH(int, replyAtMs);
    QFETCH(Result, result);
    Rig rig;
    LinkMessages quiet;
    rig.line->input = hex("7e");
    if (replyAtMs >= 0)
        rig.line->arriveAt(replyAtMs, BootLink::framePacket(hex("aabb")));
    QByteArray out;
    // The caller's 2000 ms bounds the whole search.
    QCOMPARE(rig.link.readPacket(out, 2000), result);
    if (result == Result::Success) {
        QCOMPARE(out.toHex(), QByteArray("aabb"));
        QCOMPARE(rig.line->nowMs(), qint64(replyAtMs));
    } else {
        // Not the port's 500 ms read time-out: the caller's.
        QCOMPARE(rig.line->nowMs(), 2001);
    }
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
