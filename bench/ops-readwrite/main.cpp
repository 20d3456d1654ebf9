// Read Device and a full write + CRC verify of the marker's board through the real serial
// adapter against marker-sim on a pty throttled to a line rate. Each figure is the time as a
// ratio to the wire time of every byte that crossed the line, both ways: 1.00 would be a tool
// and bootloader that add nothing to the line itself.
#include "bootlink.h"
#include "countingline.h"
#include "simprocess.h"
#include "connectionworkflow.h"
#include "markercontroller.h"
#include "markersession.h"
#include "deviceactions.h"
#include "devicecatalog.h"
#include "deviceprofile.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "devicewriter.h"
#include "memoryimage.h"
#include "silentperson.h"
#include "serialport.h"
#include "writeplanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <memory>

namespace {

// Keeps the last text shown, for a failure's report.
class QuietPerson : public SilentPerson
{
public:
    QString last;
    Button ask(const Message &m) override
    {
        last = m.text;
        return m.defaultButton;
    }
    void status(const QString &text) override { last = text; }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false")); // figures only
    const int baud = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 115200;
    QTextStream out(stdout);

    QProcess sim;
    const QString path = startPtySimulator(sim, baud);
    if (path.isEmpty()) {
        out << "cannot start marker-sim" << Qt::endl;
        return 1;
    }

    int status = 0;
    {
        auto line = std::make_unique<CountingLine>();
        CountingLine *counter = line.get();
        QuietPerson person;
        MarkerController controller(person, std::move(line));
        MarkerSession &session = controller.session();
        session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
        ConnectionWorkflow &connection = controller.connection();
        connection.choosePort(path);
        connection.options().bootloadBaudRate = baud;
        // The whole connect, as the window runs it; it sizes the reader's requests for the rate.
        if (connection.connect() != Result::Success || session.profile().endFlash == 0) {
            out << "no marker on " << path << Qt::endl;
            sim.closeWriteChannel();
            sim.waitForFinished(5000);
            return 1;
        }
        const DeviceProfile &profile = session.profile();
        DeviceActions &actions = controller.deviceActions();

        auto report = [&](const char *what, qint64 ns, qint64 bytes, double target) {
            const double seconds = double(ns) / 1e9;
            const double wire = double(bytes) * 10.0 / baud;
            out << what << ": " << QString::number(seconds, 'f', 3) << " s, wire time "
                << QString::number(wire, 'f', 3) << " s for " << bytes << " bytes, ratio "
                << QString::number(seconds / wire, 'f', 3) << " (target " << target
                << " or less)" << Qt::endl;
        };

        counter->sent = counter->received = 0;
        QElapsedTimer timer;
        timer.start();
        if (actions.readDevice() != Result::Success) {
            out << "Read Device failed: " << person.last << Qt::endl;
            status = 1;
        } else {
            report("Read Device", timer.nsecsElapsed(), counter->total(), 1.01);
            out << "  " << person.last << Qt::endl;
        }

        MemoryImage firmware(&profile);
        firmware.blank();
        QRandomGenerator rng(60);
        for (quint32 a = 0; a < 60 * 1024; a += 2)
            firmware.setProgramWord(profile.wordIndex(a), rng.bounded(0xFFFF));
        // As a firmware update does it: erase the device, write, verify by block CRCs.
        counter->sent = counter->received = 0;
        timer.restart();
        const bool erased = !status && actions.eraseDevice() == Result::Success;
        const bool written = erased
            && session.writer().writeFlash(firmware, profile.startFlash, profile.endFlash)
                == Result::Success;
        const bool verified = written
            && session.verifier().verify(firmware, profile.startFlash, profile.endFlash)
                == Result::Success;
        if (!verified) {
            out << "write + verify failed: " << person.last << Qt::endl;
            status = 1;
        } else {
            report("Erase, write + verify of 60 KiB", timer.nsecsElapsed(), counter->total(),
                   1.02);
        }
    }
    sim.closeWriteChannel();
    sim.waitForFinished(5000);
    return status;
}
