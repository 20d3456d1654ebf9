#include <QTest>

class Tst_markersettings : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(Tst_markersettings)
#include "tst_markersettings.moc"
