#include "bootlink.h"
#include "bootpacket.h"
#include "ptyserver.h"
#include "serialport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

// What opening a port did before any QCoreApplication existed (checked first thing in main).
struct OpenWithoutApplication
{
    bool ptyReady = false;
    bool opened = false;
    QStringList warnings;
};
OpenWithoutApplication s_withoutApplication;
QStringList *s_warnings = nullptr;

void collectWarning(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (s_warnings)
        s_warnings->append(text);
}

void tryOpenWithoutApplication()
{
    PtyServer pty;
    QString error;
    s_withoutApplication.ptyReady = pty.open(&error);
    if (!s_withoutApplication.ptyReady)
        return;
    s_warnings = &s_withoutApplication.warnings;
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    {
        SerialPort port;
        port.setPortName(pty.slavePath());
        s_withoutApplication.opened = port.open();
    }
    qInstallMessageHandler(previous);
    s_warnings = nullptr;
}

} // namespace

// The serial adapter on a real port: the simulator's pseudo-terminal, without the simulator
// serving it.
class TestSerialPortPty : public QObject
{
    Q_OBJECT

private slots:
    void openNeedsApplication();
    void portHeldByAnotherUser();
    void portThatGoesEndsTheExchangeAtOnce();
};

void TestSerialPortPty::openNeedsApplication()
{
    QVERIFY(s_withoutApplication.ptyReady);
    QVERIFY(!s_withoutApplication.opened);
    QCOMPARE(s_withoutApplication.warnings.filter("needs a QCoreApplication").size(), 1);

    // With the application the same kind of port opens, and flushing (which drains the
    // system's output) and discarding return on it.
    PtyServer pty;
    QString error;
    QVERIFY2(pty.open(&error), qPrintable(error));
    SerialPort port;
    port.setPortName(pty.slavePath());
    port.setBaudRate(115200);
    QVERIFY(port.open());
    QCOMPARE(port.write(QByteArray(3, '\x0f')), qint64(3));
    port.flush();
    port.discardInput();
    QCOMPARE(port.bytesAvailable(), qint64(0));
    port.close();
    QVERIFY(!port.isOpen());
}

// A second opener is told the port is taken, not that the system denied it access: the fix
// is to close the other program, not to join a group.
void TestSerialPortPty::portHeldByAnotherUser()
{
    PtyServer pty;
    QString error;
    QVERIFY2(pty.open(&error), qPrintable(error));
    SerialPort first;
    first.setPortName(pty.slavePath());
    QVERIFY(first.open());
    SerialPort second;
    second.setPortName(pty.slavePath());
    QVERIFY(!second.open());
    QCOMPARE(second.lastOpenFailure(), SerialLine::OpenFailure::InUse);
    first.close();
    QVERIFY(second.open());
    QCOMPARE(second.lastOpenFailure(), SerialLine::OpenFailure::None);
}

// The adapter pulled out mid-exchange (here: the pseudo-terminal's far end closed). The
// exchange ends with its own result as soon as the port reports it, instead of waiting out
// every retry's time-out for replies that cannot come.
void TestSerialPortPty::portThatGoesEndsTheExchangeAtOnce()
{
    auto pty = std::make_unique<PtyServer>();
    QString error;
    QVERIFY2(pty->open(&error), qPrintable(error));
    auto port = std::make_unique<SerialPort>();
    port->setPortName(pty->slavePath());
    port->setBaudRate(115200);
    SerialPort *line = port.get();
    BootLink link(std::move(port));
    QCOMPARE(link.open(), Result::Success);
    pty.reset();
    QElapsedTimer timer;
    timer.start();
    QByteArray reply;
    const QByteArray frame = BootPacket::writeEeprom(0, QByteArray(200, '\x5a')).frame();
    QCOMPARE(link.transaction(frame, reply, 5, 2000), Result::PortClosed);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!line->isOpen());
}

int main(int argc, char **argv)
{
    // Before the QCoreApplication exists, as a console program that forgot it would be.
    tryOpenWithoutApplication();
    QCoreApplication app(argc, argv);
    TestSerialPortPty test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serialportpty.moc"
