#include <QtTest>

class TestSimPty : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_simpty.moc"
