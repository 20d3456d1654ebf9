#include "filetrial.h"

#include <QLoggingCategory>
#include <QTest>

using namespace FileCampaign;

// A slice of the seeded file campaign (bench/file-campaign): the first seeds of every kind,
// damaged firmware, settings files and boot screens each through its workflow. Every file
// must end exact or refused before anything reached the marker; a slice that ran no file
// fails as well.
class TstFileCampaign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Refused files are the point here; the tool's warnings about them are not.
        QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false"));
    }

    void filesEndExactOrRefused_data()
    {
        QTest::addColumn<int>("kind");
        for (int k = 0; k < KindCount; ++k)
            QTest::newRow(qPrintable(kindName(Kind(k)))) << k;
    }

    void filesEndExactOrRefused()
    {
        QFETCH(int, kind);
        constexpr quint32 Seeds = 75;
        int ran = 0;
        QStringList findings;
        for (quint32 seed = 1; seed <= Seeds; ++seed) {
            const Outcome o = runFileTrial(Kind(kind), seed);
            ++ran;
            if (isFailure(o.cls))
                findings << QStringLiteral("%1 (%2): %3\n    replay: bench/file-campaign/run 1 %4 "
                                           "--kind %5 --verbose")
                                .arg(className(o.cls), o.cause, o.detail)
                                .arg(seed)
                                .arg(kindName(Kind(kind)));
        }
        QVERIFY2(ran > 0, "the slice ran no file");
        QVERIFY2(findings.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 files:\n").arg(findings.size()).arg(ran)
                            + findings.mid(0, 10).join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TstFileCampaign)
#include "tst_filecampaign.moc"
