/*
 * Tests the read, erase and verify actions that DeviceActions runs on a simulated marker that is
 * already connected. ActionRig builds a SimRig from one row of simRows with the shipped memory
 * contents, and gives access to the session's device image, writer and write options. Its
 * writeDeviceImage fills the image with patterns, erases the device and writes the image back, so
 * a verify has equal memory to compare against. Each test then damages the simulated memory or
 * sets stall faults and runs one action. It checks the result code, the person's last status, the
 * busy changes and the boot requests seen on the line.
 */
#include "simrig.h"
#include "bootpacket.h"
#include "deviceactions.h"
#include "firmwareentry.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "imageslots.h"
#include "scriptedperson.h"
#include "markersession.h"
#include "writeplanner.h"

#include <QRegularExpression>
#include <QTest>

// A connected marker with the actions over its session.
struct ActionRig
{
    // Defaults to the first simulated row; the rig connects while it is built, and the tests check
    // this through sim.connected.
    explicit ActionRig(const SimRow &row = simRows().first())
        : sim(row, {}, SimMarker::Contents::AsShipped), person(sim.person), actions(sim.controller.deviceActions())
    {
    }

    MemoryImage &deviceImage() { return sim.session.deviceImage(); }
    DeviceWriter &writer() { return sim.session.writer(); }
    // Replaces the whole options struct, so any field left out of an initializer is reset to its
    // default. The positional order used in these tests is flash, configuration, EEPROM.
    void setOptions(const WriteOptions &options) { sim.session.writeOptions() = options; }

    // Puts the device image onto the device: program memory, EEPROM and configuration bytes.
    bool writeDeviceImage()
    {
        const DeviceProfile &p = sim.profile;
        MemoryImage &image = deviceImage();
        // Each program word below 0x2000 gets a value derived from its address with bit 0 cleared,
        // for example address 2 gives 11 & 0xFFFE = 10.
        for (quint32 a = 0; a < 0x2000; a += 2)
            image.setProgramWord(p.wordIndex(a), (a * 5 + 1) & 0xFFFE);
        // EEPROM byte i holds i*13 modulo 256, for example byte 20 holds 260 & 0xFF = 4.
        for (int i = 0; i < 1024; ++i)
            image.setEepromByte(i, (i * 13) & 0xFF);
        for (const ConfigWord &w : p.configWords) {
            // Configuration bytes are addressed from startConfig, and each 16-bit slot holds two
            // of them: offset 3 falls in slot 1, in its high byte.
            const quint32 offset = w.address - p.startConfig;
            quint32 slot = image.configSlot(offset / 2);
            // Only implemented bits are set, so the pattern holds nothing that the device could
            // drop.
            const quint32 byte = (0x5A + offset) & w.implementedBits & 0xFF;
            // The other byte of the slot is kept, so writing one byte never clobbers its
            // neighbour.
            slot = offset % 2 ? (slot & 0xFFu) | (byte << 8) : (slot & 0xFF00u) | byte;
            image.setConfigSlot(offset / 2, slot);
        }
        // The erase runs under default options so that the caller's options cannot narrow it. With
        // writeFlash false an erase sends no request at all, as eraseDevice shows. The caller's
        // options are restored afterwards.
        const WriteOptions saved = sim.session.writeOptions();
        setOptions({});
        const bool erased = actions.eraseDevice() == Result::Success;
        setOptions(saved);
        if (!erased)
            return false;
        // The writes go straight through the writer in the order flash, EEPROM, configuration; &&
        // stops at the first one that fails.
        return writer().writeFlash(image, p.startFlash, p.endFlash) == Result::Success
            && writer().writeEeprom({image.eeprom(), MemoryImage::EepromBytes}, p.startEeprom,
                                    p.endEeprom)
            == Result::Success
            && writer().writeConfig({image.config(), MemoryImage::ConfigSlots}) == Result::Success;
    }

    SimRig sim;
    ScriptedPerson &person;
    DeviceActions &actions;
};

// Each slot builds its own ActionRig, so faults and memory damage never carry from one test into
// the next.
class DeviceActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void readDeviceReadsEverythingAndTimesIt();
    void readDeviceOnFamily32SkipsConfiguration();
    void readDeviceFailureLeavesReaderText();
    void eraseDevice();
    void verifySummaries_data();
    void verifySummaries();
    void verifyIgnoresBitsAConfigurationByteLacks();
    void verifyWithControlReadsAllProgramMemory();
    void verifyConfigurationPageInProgramMemory();
    void verifyFailures();
    void verifyReadsTheFailingBlocksBackAsOneStep();
};

void DeviceActionsTest::readDeviceReadsEverythingAndTimesIt()
{
    ActionRig rig;
    QVERIFY(rig.sim.connected);
    const DeviceProfile &p = rig.sim.profile;
    QCOMPARE(rig.actions.readDevice(), Result::Success);

    // EEPROM before configuration in the text, although configuration is read first.
    static const QRegularExpression complete(
        QStringLiteral(R"(^Read complete \(FLASH [\d.e+-]+s, EEPROM [\d.e+-]+s, Config [\d.e+-]+s\)$)"));
    QVERIFY2(complete.match(rig.person.lastStatus()).hasMatch(),
             qPrintable(rig.person.lastStatus()));
    QCOMPARE(rig.person.busyChanges, (QList<bool>{true, false}));
    // Configuration is read with ReadFlash requests too, and the last of them starts at
    // startConfig.
    const QList<QByteArray> reads = rig.sim.requests(BootPacket::ReadFlash);
    QCOMPARE(SimRig::addressOf(reads.last()), p.startConfig);
    QVERIFY(!rig.sim.requests(BootPacket::ReadEeprom).isEmpty());

    // Program words are indexed by address over two and must all match the simulated memory up to
    // endFlash.
    for (quint32 a = p.startFlash; a < p.endFlash; a += 2)
        QCOMPARE(rig.deviceImage().programWord(a / 2), rig.sim.simWord(a));
    const QByteArray &eeprom = rig.sim.marker.memory().eeprom();
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(rig.deviceImage().eepromByte(i), quint32(quint8(eeprom.at(i))));
}

void DeviceActionsTest::readDeviceOnFamily32SkipsConfiguration()
{
    // The fifth row, which goes through the Family32 path.
    ActionRig rig(simRows().at(4));
    QVERIFY(rig.sim.connected);
    QCOMPARE(rig.actions.readDevice(), Result::Success);
    static const QRegularExpression complete(QStringLiteral(R"(^Read complete \(FLASH [\d.e+-]+s\)$)"));
    QVERIFY2(complete.match(rig.person.lastStatus()).hasMatch(),
             qPrintable(rig.person.lastStatus()));
    // Every ReadFlash address has bit 31 set.
    for (const QByteArray &r : rig.sim.requests(BootPacket::ReadFlash))
        QVERIFY(SimRig::addressOf(r) & 0x80000000u);
}

void DeviceActionsTest::readDeviceFailureLeavesReaderText()
{
    ActionRig rig;
    QVERIFY(rig.sim.connected);
    SimFaults faults;
    faults.stallAfter = 3; // the connect, then two chunks of program memory
    faults.stallForGood = true;
    rig.sim.marker.setFaults(faults);
    QCOMPARE(rig.actions.readDevice(), Result::ReadFailed);
    // The reader's own error text is the status, and no message box is shown.
    QCOMPARE(rig.person.lastStatus(), QStringLiteral("Read failure: Timed out"));
    QCOMPARE(rig.person.busyChanges, (QList<bool>{true, false}));
    QVERIFY(rig.person.boxes.isEmpty());
}

void DeviceActionsTest::eraseDevice()
{
    {
        ActionRig rig;
        QVERIFY(rig.sim.connected);
        const QByteArray eepromBefore = rig.sim.marker.memory().eeprom();
        QCOMPARE(rig.actions.eraseDevice(), Result::Success);
        // The completion text is the second-last status, because the firmware-incomplete text
        // comes after it.
        const QString done = rig.person.statuses.at(rig.person.statuses.size() - 2);
        QVERIFY2(done.startsWith(QLatin1String("Erase device complete (")), qPrintable(done));
        QVERIFY(done.endsWith(QLatin1String("s)")));
        // The firmware went with the erase, and the last words say so.
        QCOMPARE(rig.person.lastStatus(), FirmwareEntry::incompleteText());
        // Everything below the bootloader's start reads erased, while the EEPROM and the
        // bootloader stay untouched.
        for (quint32 a = 0; a < rig.sim.marker.device().bootloader.start; a += 2)
            QCOMPARE(rig.sim.simWord(a), 0xFFFFu);
        QCOMPARE(rig.sim.marker.memory().eeprom(), eepromBefore);
        QCOMPARE(rig.sim.marker.bootloaderWrites(), 0u);
    }
    {
        ActionRig rig;
        QVERIFY(rig.sim.connected);
        WriteOptions options;
        options.writeFlash = false;
        rig.setOptions(options);
        QCOMPARE(rig.actions.eraseDevice(), Result::Success);
        QVERIFY(rig.person.lastStatus().startsWith(QLatin1String("Erase device complete (")));
        // The erase is still reported complete, yet no request reached the line.
        QCOMPARE(rig.sim.requests().size(), 0);
    }
    {
        ActionRig rig;
        QVERIFY(rig.sim.connected);
        SimFaults faults;
        faults.stallAfter = 2;
        faults.stallForGood = true;
        rig.sim.marker.setFaults(faults);
        QCOMPARE(rig.actions.eraseDevice(), Result::EraseFailed);
        // Named by the blocks that failed, never by the address above them (for the first
        // group, the bootloader's start, which no erase touches).
        const QRegularExpression named(QStringLiteral(
            "^Erase failure at ([0-9A-F]+) \\(erase blocks \\[\\1 - ([0-9A-F]+)\\)\\): "));
        const QRegularExpressionMatch m = named.match(rig.person.lastStatus());
        QVERIFY2(m.hasMatch(), qPrintable(rig.person.lastStatus()));
        // The first capture is repeated inside the brackets, so the named address is the start of
        // the failing range.
        const quint32 first = m.captured(1).toUInt(nullptr, 16);
        const quint32 end = m.captured(2).toUInt(nullptr, 16);
        const DeviceProfile &p = rig.sim.session.profile();
        // The failing range ends at or below the bootloader's start and spans a whole number of
        // erase blocks.
        QVERIFY(first < end && end <= p.startBootloader);
        QCOMPARE((end - first) % p.eraseBlockSize, 0u);
        QCOMPARE(rig.person.busyChanges, (QList<bool>{true, false}));
    }
}

void DeviceActionsTest::verifySummaries_data()
{
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("eeprom");
    QTest::addColumn<bool>("config");
    QTest::addColumn<bool>("program");
    QTest::addColumn<QList<int>>("damage"); // 0 flash, 1 EEPROM, 2 configuration
    QTest::addColumn<Result>("result");
    QTest::addColumn<QString>("text"); // a pattern

    // Matches an elapsed time however it is printed, for example 0.42s or 1e-05s.
    const QString seconds = QStringLiteral(R"([\d.e+-]+s)");
    QTest::newRow("identical") << true << true << true << true << QList<int>{} << Result::Success
                               << QStringLiteral("^Verify success $");
    // The three words damaged at 0x1A40, 0x1A42 and 0x1B00 count as 3 failures, and the lowest
    // address is the one named.
    QTest::newRow("flash only") << true << true << true << true << QList<int>{0}
                                << Result::VerifyFlashFailed
                                << QStringLiteral(
                                       R"(^Verify failed at address 1A40h \(3 FLASH failures\)$)");
    // Inverting EEPROM bytes 0x10 and 0x3FF gives 2 failures, named at offset 0x10 on the F00000
    // base.
    QTest::newRow("EEPROM only")
        << true << true << true << true << QList<int>{1} << Result::VerifyEepromDiffered
        << QStringLiteral(R"(^Verify failed at address F00010h \(2 EEPROM failures\)$)");
    QTest::newRow("configuration only")
        << true << true << true << true << QList<int>{2} << Result::VerifyConfigDiffered
        << QStringLiteral(R"(^Verify failed at address 300003h \(1 Config failures\)$)");
    // When flash also fails, the flash result wins and the counts are joined in the order FLASH,
    // EEPROM, Config.
    QTest::newRow("flash and configuration")
        << true << true << true << true << QList<int>{0, 2} << Result::VerifyFlashFailed
        << QStringLiteral(R"(^Verify failed at address 1A40h \(3 FLASH , 1 Config failures\)$)");
    QTest::newRow("all three")
        << true << true << true << true << QList<int>{0, 1, 2} << Result::VerifyFlashFailed
        << QStringLiteral(
               R"(^Verify failed at address 1A40h \(3 FLASH , 2 EEPROM , 1 Config failures\)$)");
    QTest::newRow("damage in what is not verified")
        << true << false << false << true << QList<int>{1, 2} << Result::Success
        << QStringLiteral("^Verify success $");
    // Only the rows where program memory is not compared carry the timings in their success text.
    QTest::newRow("EEPROM option only")
        << false << true << false << true << QList<int>{} << Result::Success
        << QStringLiteral(R"(^Verify success \(EEPROM %1\)$)").arg(seconds);
    QTest::newRow("program memory excluded")
        << true << true << true << false << QList<int>{0} << Result::Success
        << QStringLiteral(R"(^Verify success \(EEPROM %1, Config %1\)$)").arg(seconds);
    QTest::newRow("configuration option only")
        << false << false << true << true << QList<int>{} << Result::Success
        << QStringLiteral(R"(^Verify success \(Config %1\)$)").arg(seconds);
    // With every option clear nothing is verified and no status is given, though busy still turns
    // on and off.
    QTest::newRow("all options clear")
        << false << false << false << true << QList<int>{0, 1, 2} << Result::Success << QString();
}

void DeviceActionsTest::verifySummaries()
{
    QFETCH(bool, flash);
    QFETCH(bool, eeprom);
    QFETCH(bool, config);
    QFETCH(bool, program);
    QFETCH(QList<int>, damage);
    QFETCH(Result, result);
    QFETCH(QString, text);

    ActionRig rig;
    QVERIFY(rig.sim.connected);
    QVERIFY(rig.writeDeviceImage());
    SimMemory &memory = rig.sim.marker.memory();
    if (damage.contains(0)) {
        for (quint32 a : {0x1A40u, 0x1A42u, 0x1B00u})
            memory.setProgramWord(quint32(memory.programIndex(a)), 0x0101);
    }
    if (damage.contains(1)) {
        // Inverting each byte guarantees that it differs whatever the pattern put there.
        memory.eeprom()[0x10] = char(~memory.eeprom().at(0x10));
        memory.eeprom()[0x3FF] = char(~memory.eeprom().at(0x3FF));
    }
    // Flips bit 0 of configuration byte 3, which the data rows report as 300003h.
    if (damage.contains(2))
        memory.config()[3] = char(memory.config().at(3) ^ 0x01);
    // Cleared here so that only the statuses and busy changes of the verify are checked.
    rig.person.statuses.clear();
    rig.person.busyChanges.clear();

    rig.setOptions({flash, config, eeprom});
    // The second argument false takes the CRC path, which the CRC exchange failure in
    // verifyFailures shows.
    QCOMPARE(rig.actions.verifyDevice(program, false), result);
    if (text.isEmpty()) {
        QVERIFY2(rig.person.statuses.isEmpty(), qPrintable(rig.person.statuses.join('|')));
    } else {
        QVERIFY2(QRegularExpression(text).match(rig.person.lastStatus()).hasMatch(),
                 qPrintable(rig.person.lastStatus()));
    }
    QCOMPARE(rig.person.busyChanges, (QList<bool>{true, false}));
}

// A HEX file may set configuration bits the device does not implement; the writer never sends
// them and the reader never returns them, so they are no difference.
void DeviceActionsTest::verifyIgnoresBitsAConfigurationByteLacks()
{
    ActionRig rig;
    QVERIFY(rig.sim.connected);
    QVERIFY(rig.writeDeviceImage());
    const DeviceProfile &p = rig.sim.profile;
    MemoryImage &image = rig.deviceImage();
    int widened = 0;
    for (const ConfigWord &w : p.configWords) {
        // The bits this configuration byte lacks, for example implemented bits 0x3F leave 0xC0.
        const quint32 missing = ~w.implementedBits & 0xFF;
        if (missing == 0)
            continue;
        const quint32 offset = w.address - p.startConfig;
        const quint32 slot = image.configSlot(offset / 2);
        // The missing bits are set in the correct half of the image's slot, so the image now
        // differs from anything the device can hold.
        image.setConfigSlot(offset / 2, slot | (offset % 2 ? missing << 8 : missing));
        ++widened;
    }
    // Makes sure the profile has at least one narrowed byte, so the test really checks something.
    QVERIFY(widened > 0);

    rig.setOptions({false, true, false});
    QCOMPARE(rig.actions.verifyDevice(true, false), Result::Success);
    QVERIFY2(rig.person.lastStatus().startsWith(QLatin1String("Verify success (Config ")),
             qPrintable(rig.person.lastStatus()));
}

void DeviceActionsTest::verifyWithControlReadsAllProgramMemory()
{
    ActionRig rig;
    QVERIFY(rig.sim.connected);
    QVERIFY(rig.writeDeviceImage());
    SimMemory &memory = rig.sim.marker.memory();
    memory.setProgramWord(quint32(memory.programIndex(0x8000)), 0x0101);
    // Clears the line's history so that the request counts below cover the verify alone.
    rig.sim.line->clearEvents();

    rig.setOptions({true, false, false});
    QCOMPARE(rig.actions.verifyDevice(true, true), Result::VerifyFlashFailed);
    QCOMPARE(rig.person.lastStatus(),
             QStringLiteral("Verify failed at address 8000h (1 FLASH failures)"));
    // With the second argument true the verify reads program memory directly, with no CRC
    // requests. Its ReadFlash counts add up to 0x10000.
    QCOMPARE(rig.sim.requests(BootPacket::ReadFlashCrc).size(), 0);
    const QList<QByteArray> reads = rig.sim.requests(BootPacket::ReadFlash);
    quint32 covered = 0;
    for (const QByteArray &r : reads)
        covered += SimRig::count16Of(r);
    QCOMPARE(covered, 0x10000u);
}

void DeviceActionsTest::verifyConfigurationPageInProgramMemory()
{
    ActionRig rig(simRows().at(4));
    QVERIFY(rig.sim.connected);
    const DeviceProfile &p = rig.sim.profile;
    QVERIFY(p.configInFlash());
    // A step of 4 because this row's program words are 32 bits wide.
    for (quint32 a = p.startFlash; a < p.startFlash + 0x1000; a += 4)
        rig.deviceImage().setProgramWord(p.wordIndex(a), a ^ 0x00FF00FF);
    // Two words in the configuration page at the end of program memory.
    rig.deviceImage().setProgramWord(p.wordIndex(0x1D00FFF8), 0x03F7FFFF);
    rig.deviceImage().setProgramWord(p.wordIndex(0x1D00FFFC), 0x110FF00B);
    rig.sim.session.writeOptions().writeConfig = true;
    rig.setOptions({true, true, false});
    // Erases, then writes the image's program memory, which includes the configuration page.
    QCOMPARE(rig.actions.eraseDevice(), Result::Success);
    QCOMPARE(rig.writer().writeFlash(rig.deviceImage(), p.startFlash, p.endFlash), Result::Success);

    // Program memory left out, configuration included: only the last page is read and compared.
    rig.setOptions({false, true, false});
    rig.sim.line->clearEvents();
    QCOMPARE(rig.actions.verifyDevice(true, false), Result::Success);
    QCOMPARE(rig.person.lastStatus(), QStringLiteral("Verify success "));
    // The page from its start, in as many requests as the line allows, and nothing else.
    const QList<QByteArray> reads = rig.sim.requests(BootPacket::ReadFlash);
    // The reads must follow on from one another: each one starts where the previous one ended,
    // advancing by four bytes per count.
    quint32 next = 0x9D00F000u;
    for (const QByteArray &r : reads) {
        QCOMPARE(SimRig::addressOf(r), next);
        next += SimRig::count16Of(r) * 4;
    }
    QCOMPARE(next, 0x9D010000u);

    SimMemory &memory = rig.sim.marker.memory();
    // Damages the configuration page and the start of program memory. Only the page is compared,
    // so just one failure is reported.
    memory.setProgramWord(quint32(memory.programIndex(0x1D00FFF8)), 0x01234567);
    memory.setProgramWord(quint32(memory.programIndex(0x1D000000)), 0x01234567);
    QCOMPARE(rig.actions.verifyDevice(true, false), Result::VerifyFlashFailed);
    QCOMPARE(rig.person.lastStatus(),
             QStringLiteral("Verify failed at address 1D00FFF8h (1 FLASH failures)"));
}

void DeviceActionsTest::verifyFailures()
{
    const WriteOptions options{true, true, true};
    {
        // The CRC exchange itself fails: nothing to read back.
        ActionRig rig;
        QVERIFY(rig.sim.connected);
        SimFaults faults;
        // Only the first request after this is answered, so the CRC exchange itself fails.
        faults.stallAfter = 1;
        faults.stallForGood = true;
        rig.sim.marker.setFaults(faults);
        rig.setOptions({true, false, false});
        QCOMPARE(rig.actions.verifyDevice(true, false), Result::VerifyCrcExchangeFailed);
        QVERIFY(rig.person.lastStatus().startsWith(QLatin1String("CRC Verify Failure: 0 - FC00h (")));
    }
    {
        // A failing block whose read-back fails.
        ActionRig rig;
        QVERIFY(rig.sim.connected);
        QVERIFY(rig.writeDeviceImage());
        SimMemory &memory = rig.sim.marker.memory();
        memory.setProgramWord(quint32(memory.programIndex(0x0400)), 0x0101);
        // The CRC requests (two, and the differing block asked for once more) are answered.
        SimFaults faults;
        faults.stallAfter = int(rig.sim.marker.engine().stats().requests) + 3;
        faults.stallForGood = true;
        rig.sim.marker.setFaults(faults);
        rig.setOptions(options);
        QCOMPARE(rig.actions.verifyDevice(true, false), Result::VerifyFlashFailed);
        QVERIFY2(rig.person.lastStatus().startsWith(QLatin1String("Read failure")),
                 qPrintable(rig.person.lastStatus()));
    }
    {
        // An EEPROM read that fails with program memory equal.
        ActionRig rig;
        QVERIFY(rig.sim.connected);
        QVERIFY(rig.writeDeviceImage());
        SimFaults faults;
        // Only one more request is answered, so the program memory check passes and the EEPROM
        // read at F00000 times out. The result is VerifyReadFailed rather than a flash result.
        faults.stallAfter = int(rig.sim.marker.engine().stats().requests) + 1;
        faults.stallForGood = true;
        rig.sim.marker.setFaults(faults);
        rig.setOptions(options);
        QCOMPARE(rig.actions.verifyDevice(true, false), Result::VerifyReadFailed);
        QVERIFY(rig.person.statuses.contains(QStringLiteral("Read failure at F00000: Timed out")));
    }
}

// Failing blocks scattered over program memory are read back as one step: one count from 0 to
// all of them, never one count per block that starts over.
void DeviceActionsTest::verifyReadsTheFailingBlocksBackAsOneStep()
{
    ActionRig rig;
    QVERIFY(rig.sim.connected);
    QVERIFY(rig.writeDeviceImage());
    const DeviceProfile &p = rig.sim.session.profile();
    SimMemory &memory = rig.sim.marker.memory();
    // Three words in separate erase blocks, so three whole blocks are read back.
    for (const quint32 a : {0x0400u, 0x1000u, 0x1A40u})
        memory.setProgramWord(quint32(memory.programIndex(a)), 0x0101);
    rig.person.progressReports.clear();
    rig.setOptions({true, false, false});

    QCOMPARE(rig.actions.verifyDevice(true, false), Result::VerifyFlashFailed);
    QList<ScriptedPerson::ProgressReport> readBack;
    // Keeps only the reports of the read-back step, dropping the CRC and other steps.
    for (const ScriptedPerson::ProgressReport &r : std::as_const(rig.person.progressReports)) {
        if (r.what == QLatin1String("Reading back the failing blocks"))
            readBack.append(r);
    }
    QVERIFY(!readBack.isEmpty());
    // The expected total is the byte count of three erase blocks, reported as one step.
    const qint64 threeBlocks = 3 * qint64(p.byteCountForRange(0, p.eraseBlockSize));
    qint64 before = 0;
    for (const ScriptedPerson::ProgressReport &r : std::as_const(readBack)) {
        QCOMPARE(r.unit, ProgressUnit::Bytes);
        QCOMPARE(r.total, threeBlocks);
        // The done count must rise on every report and finish exactly at the total, so it never
        // restarts for each block.
        QVERIFY(r.done > before);
        before = r.done;
    }
    QCOMPARE(before, threeBlocks);
    // The lowest failing block is the one named.
    QVERIFY2(rig.person.lastStatus().startsWith(QLatin1String("Verify failed at address 400h")),
             qPrintable(rig.person.lastStatus()));
}

QTEST_GUILESS_MAIN(DeviceActionsTest)
#include "tst_deviceactions.moc"
