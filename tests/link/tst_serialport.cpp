#include "receivebuffer.h"
#include "serialport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

// The serial adapter's pieces that need no port: the receive buffer, the friendly names, and
// a port that cannot be opened. The adapter on a real port is in tst_serialportpty.

class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void bufferCap();
    void bufferReadsAndPeeks();
    void bufferWaitsForDataFromAnotherThread();
    void friendlyNames_data();
    void friendlyNames();
    void closedPortRefusesQuietly();
};

void TestSerialPort::bufferCap()
{
    ReceiveBuffer buffer;
    QCOMPARE(buffer.append(QByteArray(ReceiveBuffer::Capacity - 10, 'a')), qsizetype(0));
    // Only what fits is kept; the rest is dropped and counted.
    QCOMPARE(buffer.append(QByteArray(25, 'b')), qsizetype(15));
    QCOMPARE(buffer.size(), qsizetype(1048575));
    QCOMPARE(buffer.append("c"), qsizetype(1));
    // Reading it down makes room again.
    QCOMPARE(buffer.read(100, 0).size(), qsizetype(100));
    QCOMPARE(buffer.append(QByteArray(150, 'd')), qsizetype(50));
    QCOMPARE(buffer.size(), qsizetype(1048575));
}

void TestSerialPort::bufferReadsAndPeeks()
{
    ReceiveBuffer buffer;
    char byte = 0;
    QVERIFY(!buffer.peek(&byte));
    buffer.append("xyz");
    QVERIFY(buffer.peek(&byte));
    QCOMPARE(byte, 'x');
    QCOMPARE(buffer.size(), qsizetype(3));
    QCOMPARE(buffer.read(1, 0), QByteArray("x"));
    // A read of more than is waiting returns what arrived after its time-out.
    QCOMPARE(buffer.read(5, 10), QByteArray("yz"));
    QCOMPARE(buffer.read(1, 10), QByteArray());
    buffer.append("abc");
    buffer.clear();
    QCOMPARE(buffer.size(), qsizetype(0));
    QVERIFY(!buffer.waitForData(0));
}

void TestSerialPort::bufferWaitsForDataFromAnotherThread()
{
    ReceiveBuffer buffer;
    QElapsedTimer timer;
    timer.start();
    std::thread producer([&buffer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        buffer.append("ab");
    });
    // The read returns when the two bytes arrive, well before its time-out.
    const QByteArray got = buffer.read(2, 5000);
    const qint64 waited = timer.elapsed();
    producer.join();
    QCOMPARE(got, QByteArray("ab"));
    QVERIFY(waited < 5000);
}

void TestSerialPort::friendlyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("friendly");
    QTest::newRow("windows adapter") << "COM3" << "USB Serial Port" << true
                                     << "USB Serial Port (COM3)";
    QTest::newRow("linux ftdi") << "ttyUSB0" << "FT232R USB UART" << true
                                << "USB Serial Port (ttyUSB0)";
    QTest::newRow("acm without vendor id") << "ttyACM1" << "" << false
                                           << "USB Serial Port (ttyACM1)";
    QTest::newRow("mac usb") << "cu.usbserial-A1" << "FT232R USB UART" << true
                             << "USB Serial Port (cu.usbserial-A1)";
    QTest::newRow("onboard") << "ttyS0" << "" << false << "ttyS0";
    QTest::newRow("described onboard") << "COM1" << "Communications Port" << false
                                       << "Communications Port (COM1)";
    QTest::newRow("not a usb node") << "ttyUSBx" << "" << false << "ttyUSBx";
}

void TestSerialPort::friendlyNames()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, usb);
    QFETCH(QString, friendly);
    QCOMPARE(SerialPort::friendlyName(name, description, usb), friendly);
}

void TestSerialPort::closedPortRefusesQuietly()
{
    QTemporaryDir dir;
    SerialPort port;
    QCOMPARE(port.baudRate(), 9600);
    QCOMPARE(port.readTimeoutMs(), 500);
    port.setPortName(dir.filePath("no-such-port"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot open serial port"));
    QVERIFY(!port.open());
    QVERIFY(!port.isOpen());
    // A name the system has no port for is told apart: the person mistyped it or the cable is out.
    QCOMPARE(port.lastOpenFailure(), SerialLine::OpenFailure::NotFound);
    QCOMPARE(port.write("abc"), qint64(-1));
    port.setBreak(true);
    port.setDtr(true);
    port.flush();
    QCOMPARE(port.bytesAvailable(), qint64(0));
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
