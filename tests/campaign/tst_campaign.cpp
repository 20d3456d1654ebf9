#include "faultdraw.h"
#include "trial.h"

#include <QLoggingCategory>
#include <QTest>

using namespace Campaign;

namespace {

struct SliceTrial
{
    const char *name;
    Kind kind;
    quint32 seed;
};

const SliceTrial Slice[] = {
    {"write, late and withheld replies", Kind::Write, 132},
    {"write, host bytes lost", Kind::Write, 1},
    {"read, clean", Kind::Read, 6},
    {"read, target bytes and a 0x00 gained", Kind::Read, 118},
    {"eeprom, host bytes and a stray byte", Kind::Eeprom, 197},
    {"eeprom, host bytes", Kind::Eeprom, 1},
    {"connect, silent STX and withheld reply", Kind::Connect, 12},
    {"connect, stall", Kind::Connect, 10},
    {"connect, 0x00 gained and lost", Kind::Connect, 60},
    {"update board, late and withheld replies", Kind::Update, 33},
    {"update board, target bytes and a 0x00 gained", Kind::Update, 48},
    {"update Family24, stall", Kind::Update, 28},
    {"update Family24, silent STX in the reconnect", Kind::Update, 25},
    {"update Family32, host bytes and silent STX", Kind::Update, 5},
    {"update Family32, a withheld reply", Kind::Update, 107},
};

} // namespace

// Seeds of the campaign picked so that, between them, every kind of fault strikes at least
// once: byte faults both ways, a 0x00 gained and lost after the start byte, stray bytes, late
// and withheld replies, silent STXs and a stalled bootloader. Whatever the link makes of them,
// each trial must end in success with the memory right or in a failure it reports.
class TstCampaign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Hundreds of failed exchanges are the point here; their traces are not.
        QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false"));
    }

    void trialEndsOkOrLoud_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("seed");
        for (const SliceTrial &t : Slice)
            QTest::newRow(t.name) << int(t.kind) << t.seed;
    }

    void trialEndsOkOrLoud()
    {
        QFETCH(int, kind);
        QFETCH(quint32, seed);
        const Outcome o = runTrial(Kind(kind), seed);
        const QString replay = QStringLiteral("%1 (replay: bench/fault-campaign/run 1 %2 --kind %3)")
                                   .arg(o.detail)
                                   .arg(seed)
                                   .arg(kindName(Kind(kind)));
        QVERIFY2(o.cls == Class::Ok || o.cls == Class::FailedLoud,
                 qPrintable(className(o.cls) + u' ' + replay));
    }

    // Without faults the update ends right on every device: the campaign's own firmware,
    // connect and memory check hold, so that a loud or silent outcome above is the link's.
    void cleanUpdateEndsOk_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 0; seed < 3; ++seed)
            QTest::newRow(qPrintable(deviceName(Kind::Update, seed))) << seed;
    }

    void cleanUpdateEndsOk()
    {
        QFETCH(quint32, seed);
        setByteFaultsOnly(1e-12);
        const Outcome o = runTrial(Kind::Update, seed);
        setByteFaultsOnly(0);
        QVERIFY2(o.cls == Class::Ok, qPrintable(className(o.cls) + u' ' + o.detail));
        QCOMPARE(o.hits, 0u);
    }

    void sliceStrikesEveryFault()
    {
        quint32 struck = 0;
        for (const SliceTrial &t : Slice)
            struck |= runTrial(t.kind, t.seed).hits;
        QCOMPARE(faultHitNames(struck), faultHitNames(~0u));
    }

    // The watchdog: virtual time running past its bound, and a loop of calls that never lets
    // the clock move, both end the trial as a hang instead of holding the campaign.
    void watchdogEndsHungTrial_data()
    {
        QTest::addColumn<qint64>("virtualNs");
        QTest::addColumn<quint64>("calls");
        QTest::newRow("virtual time") << qint64(50'000'000) << quint64(20'000'000);
        QTest::newRow("calls") << Watchdog{}.virtualNs << quint64(500);
    }

    void watchdogEndsHungTrial()
    {
        QFETCH(qint64, virtualNs);
        QFETCH(quint64, calls);
        const Outcome o = runTrial(Kind::Read, 6, Watchdog{virtualNs, calls});
        QCOMPARE(className(o.cls), className(Class::Hang));
        QVERIFY(o.virtualMs <= virtualNs / 1000000 + 1000);
    }
};

QTEST_MAIN(TstCampaign)
#include "tst_campaign.moc"
