#include <QTest>

class Tst_connectionworkflow : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(Tst_connectionworkflow)
#include "tst_connectionworkflow.moc"
