// Times back-to-back ReadFlash exchanges through the real serial adapter against marker-sim on
// a pty throttled to a line rate, and prints the time as a ratio to the wire time of every
// byte moved both ways. 1.00 would be a link and simulator that add nothing to the line.
#include "bootlink.h"
#include "bootpacket.h"
#include "markercontroller.h"
#include "markersession.h"
#include "silentperson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*.debug=false")); // figures only
    const QStringList args = app.arguments();
    const int exchanges = args.size() > 1 ? args[1].toInt() : 28;
    const int bytesPerRead = args.size() > 2 ? args[2].toInt() : 2304;
    const int baud = args.size() > 3 ? args[3].toInt() : 115200;
    QTextStream out(stdout);

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(TESSARY_BIN_DIR "/marker-sim"), {QStringLiteral("--pty"), QStringLiteral("--baud"),
                                                            QString::number(baud)});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        out << "cannot start marker-sim" << Qt::endl;
        return 1;
    }
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();

    int status = 0;
    {
        SilentPerson person;
        MarkerController controller(person);
        BootLink &link = controller.session().link();
        link.port()->setPortName(path);
        link.port()->setBaudRate(baud);
        if (link.open() != Result::Success || !link.readBootInfo(2).answered()) {
            out << "no bootloader on " << path << Qt::endl;
            status = 1;
        } else {
            qint64 wireBytes = 0;
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < exchanges && status == 0; ++i) {
                const quint32 address = quint32(i * bytesPerRead) % 0xF000;
                const QByteArray frame = BootPacket::readFlash(4, address, quint16(bytesPerRead)).frame();
                QByteArray reply;
                if (link.transaction(frame, reply, 0, 1000) != Result::Success
                    || reply.size() != bytesPerRead) {
                    out << "exchange " << i << " failed" << Qt::endl;
                    status = 1;
                }
                // The reply came framed the same way: STX, escaped payload and CRC, ETX.
                wireBytes += frame.size() + BootLink::framePacket(reply).size();
            }
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            const double wireSeconds = double(wireBytes) * 10.0 / baud;
            if (status == 0) {
                out << exchanges << " ReadFlash exchanges of " << bytesPerRead << " bytes at " << baud
                    << " baud: " << QString::number(seconds, 'f', 3) << " s, wire time "
                    << QString::number(wireSeconds, 'f', 3) << " s for " << wireBytes << " bytes" << Qt::endl;
                out << "ratio " << QString::number(seconds / wireSeconds, 'f', 3) << " (target 1.10 or less)"
                    << Qt::endl;
            }
        }
    }
    sim.closeWriteChannel();
    sim.waitForFinished(5000);
    return status;
}
