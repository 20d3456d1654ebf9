#include "bootpacket.h"
#include "bootscreendownload.h"
#include "bootscreenoffer.h"
#include "connectionworkflow.h"
#include "simrig.h"
#include "updaterig.h"

#include <QFile>
#include <QTemporaryDir>
#include "testfiles.h"

#include <QTest>

// Download Custom Boot Screen against the simulated marker: what reaches its EEPROM, what
// stays, and the files that are refused before anything is sent.
class BootScreenDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void bothLineEndsDownloadTheSameBytes_data();
    void bothLineEndsDownloadTheSameBytes();
    void shorterSecondFileResendsTheFirstFilesBytes();
    void filesThatAreNoBootScreen_data();
    void filesThatAreNoBootScreen();
    void failedWriteDisconnects();
    void byteThatDoesNotReadBackIsAFailure();
    void refusedWhileAnotherOperationRuns();
    void offersToShowTheBootScreen_data();
    void offersToShowTheBootScreen();
};

namespace {


constexpr int BootScreenOffset = 512;

// The marker's board, connected, its EEPROM as shipped (settings and a boot screen).
struct Bench
{
    Bench()
        : rig(simRows()[0], {}, SimMarker::Contents::AsShipped)
        , download(rig.controller.bootScreen())
    {
        // The download's disconnect step, seen from the connection: the port closed, and
        // whether it came after the download let go of the session.
        ConnectionWorkflow &connection = rig.controller.connection();
        connection.setStateChangedHandler([this, &connection] {
            if (connection.state().phase != LinkPhase::Released)
                return;
            ++disconnects;
            disconnectAccepted = !rig.session.isBusy() && !rig.link.isOpen();
        });
    }

    QByteArray simEeprom() const { return rig.marker.memory().eeprom(); }
    QStringList boxTitles() const
    {
        QStringList titles;
        for (const ScriptedPerson::Box &b : rig.person.boxes)
            titles.append(b.title);
        return titles;
    }

    SimRig rig;
    int disconnects = 0;
    bool disconnectAccepted = false;
    BootScreenDownload &download;
};

} // namespace

void BootScreenDownloadTest::bothLineEndsDownloadTheSameBytes_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("LF") << QStringLiteral("screen-pattern.tbs");
    QTest::newRow("CR LF") << QStringLiteral("screen-pattern-crlf.tbs");
}

void BootScreenDownloadTest::bothLineEndsDownloadTheSameBytes()
{
    QFETCH(QString, file);
    Bench b;
    QVERIFY(b.rig.connected);
    const QByteArray settingsBefore = b.simEeprom().left(BootScreenOffset);
    b.rig.person.fileNames.enqueue(QStringLiteral(TESSARY_FIXTURES "/") + file);
    QCOMPARE(b.download.run(), BootScreenDownload::Outcome::Downloaded);

    QCOMPARE(b.rig.person.fileDialogs, QStringList{QStringLiteral("Choose Custom Boot Screen File")});
    QCOMPARE(b.simEeprom().mid(BootScreenOffset), TestFiles::fixture("screen-pattern.bin"));
    QCOMPARE(b.simEeprom().left(BootScreenOffset), settingsBefore);
    for (const QByteArray &p : b.rig.requests(BootPacket::WriteEeprom))
        QVERIFY(SimRig::addressOf(p) >= b.rig.profile.startEeprom + BootScreenOffset);
    QCOMPARE(b.rig.marker.bootloaderTouches(), 0u);

    const QStringList &statuses = b.rig.person.statuses;
    QVERIFY(statuses.indexOf(QStringLiteral("Boot Screen File Loaded"))
            < statuses.indexOf(QStringLiteral("Writing Settings to Tessary, Do not Disconnect")));
    QCOMPARE(b.rig.person.lastStatus(), QStringLiteral("Done - Boot Screen Sucessfully Loaded"));
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Done")});
    QCOMPARE(b.rig.person.boxes.first().text,
             QStringLiteral("The custom boot screen has been loaded to the marker"));
    QCOMPARE(b.rig.person.busyChanges, (QList<bool>{true, false}));
    QCOMPARE(b.disconnects, 0);
}

void BootScreenDownloadTest::shorterSecondFileResendsTheFirstFilesBytes()
{
    QTemporaryDir dir;
    Bench b;
    const QByteArray first = TestFiles::fixture("screen-pattern.bin");
    QCOMPARE(b.download.download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")),
             BootScreenDownload::Outcome::Downloaded);
    // The marker forgets the picture; only what the tool sends again can bring it back.
    b.rig.marker.memory().eeprom().replace(BootScreenOffset, 512, QByteArray(512, '\xAA'));

    // "256" is byte 0; the empty third line and everything past the file's end keep the first
    // file's values.
    const QString second = dir.filePath(QStringLiteral("short.tbs"));
    QVERIFY(TestFiles::write(second, "256\n7\n\n"));
    QCOMPARE(b.download.download(second), BootScreenDownload::Outcome::Downloaded);
    QByteArray expected = first;
    expected[0] = 0;
    expected[1] = 7;
    QCOMPARE(b.simEeprom().mid(BootScreenOffset), expected);
    QCOMPARE(b.download.bootScreenBytes()[0], 256); // kept as read; only the low byte is sent
}

void BootScreenDownloadTest::filesThatAreNoBootScreen_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // > 0: the file is extended to this size
    QTest::addColumn<bool>("exists");
    QTest::newRow("binary") << TestFiles::fixture("screen-pattern.bin") << qint64(0) << true;
    QTest::newRow("empty") << QByteArray() << qint64(0) << true;
    QTest::newRow("10 MB") << TestFiles::fixture("screen-pattern.tbs") << qint64(10'000'000) << true;
    QTest::newRow("cannot be opened") << QByteArray() << qint64(0) << false;
}

void BootScreenDownloadTest::filesThatAreNoBootScreen()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.tbs"));
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
        if (size > 0)
            QVERIFY(f.resize(size));
    }
    Bench b;
    const QByteArray before = b.simEeprom();
    b.rig.line->clearEvents();
    const BootScreenDownload::Outcome outcome = b.download.download(path);

    QCOMPARE(outcome, exists ? BootScreenDownload::Outcome::FileRefused
                             : BootScreenDownload::Outcome::FileUnreadable);
    QCOMPARE(b.simEeprom(), before);
    QVERIFY(b.rig.requests().isEmpty()); // nothing was sent at all
    QCOMPARE(b.download.bootScreenBytes(), BootScreen::Entries{});
    QCOMPARE(b.disconnects, 0);
    if (exists) {
        QCOMPARE(b.rig.person.boxes.size(), 1);
        QCOMPARE(b.rig.person.boxes.first().kind, QStringLiteral("warning"));
        QVERIFY(b.rig.person.boxes.first().text.startsWith(QLatin1String("screen.tbs is not a boot screen file")));
    } else {
        QVERIFY(b.rig.person.boxes.isEmpty());
        QCOMPARE(b.rig.person.lastStatus(),
                 QStringLiteral("Communication error, please reconnect Tessary and retry"));
    }
}

void BootScreenDownloadTest::failedWriteDisconnects()
{
    Bench b;
    SimFaults faults; // from now on the bootloader answers nothing, not even after a reset
    faults.stallAfter = 0;
    faults.stallForGood = true;
    b.rig.marker.setFaults(faults);
    QCOMPARE(b.download.download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")),
             BootScreenDownload::Outcome::WriteFailed);
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Communication Error")});
    QCOMPARE(b.rig.person.boxes.first().kind, QStringLiteral("critical"));
    QCOMPARE(b.rig.person.boxes.first().text,
             QStringLiteral("An error occured, please reconnect Tessary and retry"));
    QCOMPARE(b.rig.person.lastStatus(),
             QStringLiteral("Communication error, please reconnect Tessary and retry"));
    // The disconnect step ran once, after the operation had let the session go.
    QCOMPARE(b.disconnects, 1);
    QVERIFY(b.disconnectAccepted);
    QVERIFY(!b.rig.link.isOpen());
    // The download keeps the new picture for the next one; the device image, which an update
    // writes, is not the download's to change.
    QCOMPARE(quint32(b.download.bootScreenBytes()[0]),
             quint32(quint8(TestFiles::fixture("screen-pattern.bin").at(0))));
    QCOMPARE(b.rig.session.deviceImage().eepromByte(BootScreenOffset), 0xFFu);
}

void BootScreenDownloadTest::byteThatDoesNotReadBackIsAFailure()
{
    Bench b;
    const QByteArray picture = TestFiles::fixture("screen-pattern.bin");
    const int stuck = 600;
    QVERIFY(picture.at(stuck - BootScreenOffset) != '\0');
    // One EEPROM cell that acknowledges writes but keeps reading 0.
    b.rig.link.setIdleHook([&b, stuck] { b.rig.marker.memory().eeprom()[stuck] = '\0'; });
    QCOMPARE(b.download.download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")),
             BootScreenDownload::Outcome::WriteFailed);
    QVERIFY(!b.rig.person.statuses.contains(QStringLiteral("Done - Boot Screen Sucessfully Loaded")));
    QCOMPARE(b.boxTitles(), QStringList{QStringLiteral("Communication Error")});
    QCOMPARE(b.disconnects, 1);
}

void BootScreenDownloadTest::refusedWhileAnotherOperationRuns()
{
    Bench b;
    b.rig.line->clearEvents();
    const QByteArray before = b.simEeprom();
    {
        const MarkerSession::BusyGuard other = b.rig.session.holdBusy();
        QCOMPARE(b.download.download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")),
                 BootScreenDownload::Outcome::Busy);
    }
    QVERIFY(b.rig.requests().isEmpty());
    QCOMPARE(b.simEeprom(), before);
    // Refused means untouched: the next download still starts from nothing.
    QCOMPARE(b.download.bootScreenBytes(), BootScreen::Entries{});
    QVERIFY(b.rig.person.boxes.isEmpty());
}

void BootScreenDownloadTest::offersToShowTheBootScreen_data()
{
    QTest::addColumn<bool>("markerShows"); // "Custom Boot Screen" as the marker holds it
    QTest::addColumn<int>("answer");       // to "Show the Boot Screen?"; NoButton: not asked
    QTest::addColumn<bool>("shownAfter");
    QTest::newRow("off, turned on") << false << int(PersonInterface::Yes) << true;
    QTest::newRow("off, left off") << false << int(PersonInterface::No) << false;
    QTest::newRow("on already: no question") << true << int(PersonInterface::NoButton) << true;
}

void BootScreenDownloadTest::offersToShowTheBootScreen()
{
    QFETCH(bool, markerShows);
    QFETCH(int, answer);
    QFETCH(bool, shownAfter);
    constexpr int CustomBootScreen = 56;
    QTemporaryDir dir;
    UpdateRig u(dir.filePath(QStringLiteral("store.ini")));
    u.rig.marker.memory().eeprom()[CustomBootScreen] = char(markerShows ? 1 : 0);
    QCOMPARE(u.workflow.connect(), Result::Success);
    QCOMPARE(u.rig.controller.bootScreen().download(QStringLiteral(TESSARY_FIXTURES "/screen-pattern.tbs")),
             BootScreenDownload::Outcome::Downloaded);
    const QByteArray before = u.rig.marker.memory().eeprom();
    u.rig.person.boxes.clear();
    if (answer != PersonInterface::NoButton)
        u.rig.person.answers.enqueue(PersonInterface::Button(answer));

    const bool turnedOn = offerToShowBootScreen(u.rig.controller);
    QCOMPARE(turnedOn, answer == PersonInterface::Yes);
    const bool asked = !u.rig.person.boxes.isEmpty()
                       && u.rig.person.boxes.first().title == QStringLiteral("Show the Boot Screen?");
    QCOMPARE(asked, answer != PersonInterface::NoButton);
    // Only the setting changes on the marker, and only when the person said so.
    QByteArray expected = before;
    expected[CustomBootScreen] = char(shownAfter ? 1 : 0);
    QCOMPARE(u.rig.marker.memory().eeprom(), expected);
    QVERIFY(u.workflow.state().settingsSynced);
    QVERIFY(u.workflow.state().connected);
}

QTEST_GUILESS_MAIN(BootScreenDownloadTest)
#include "tst_bootscreendownload.moc"
