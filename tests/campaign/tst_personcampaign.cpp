#include "personrun.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTest>

using namespace PersonCampaign;

// A slice of the seeded person campaign (bench/person-campaign): the first seeds on a clean
// line and the first few with byte faults both ways, each a run of 30 steps of what a person
// does through the window offscreen. Every run must end with the marker and the window's
// words as the rules say; a run that did not take its steps fails as well.
class TstPersonCampaign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Failed operations are part of the runs; their traces are not.
        QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false\nqt.*=false"));
        QApplication::setQuitOnLastWindowClosed(false);
        QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
        QCoreApplication::setApplicationName(QStringLiteral("Tess Updater"));
    }

    void runsFollowTheRules_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<double>("byteRate");
        for (quint32 seed = 1; seed <= 40; ++seed)
            QTest::addRow("clean line, seed %u", seed) << seed << 0.0;
        for (quint32 seed = 1; seed <= 10; ++seed)
            QTest::addRow("byte faults 1e-4, seed %u", seed) << seed << 1e-4;
    }

    void runsFollowTheRules()
    {
        QFETCH(quint32, seed);
        QFETCH(double, byteRate);
        RunSettings settings;
        settings.byteRate = byteRate;
        const Outcome o = runPerson(seed, settings);

        QStringList findings;
        for (const Finding &f : o.findings)
            findings << className(o.cls) + QStringLiteral(" (") + f.cause + QStringLiteral("): ") + f.detail;
        const QString replay = QStringLiteral("\n    replay: bench/person-campaign/run 1 %1 --verbose%2")
                                   .arg(seed)
                                   .arg(byteRate > 0 ? QStringLiteral(" --byte-rate %1").arg(byteRate)
                                                     : QString());
        QVERIFY2(o.cls == Class::Ok, qPrintable(findings.join(u'\n') + replay));
        QVERIFY2(o.steps == settings.steps,
                 qPrintable(QStringLiteral("the run took %1 of its %2 steps").arg(o.steps).arg(settings.steps)
                            + replay));
    }
};

QTEST_MAIN(TstPersonCampaign)
#include "tst_personcampaign.moc"
