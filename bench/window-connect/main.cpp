// The window's figures: the time from Connect to the marker's settings shown, against marker-sim
// on a pty at a line rate, as a ratio to the wire time of every byte that crossed the line plus
// the fixed 40 ms the bootloader is given after its release from reset; and the window's
// start-up time with no marker on its port. Peak memory comes from the run script
// (/usr/bin/time). The window runs on the offscreen platform unless told otherwise.
//
//   window-connect-bench connect [BAUD]   prints connect ms, wire ms and the ratio
//   window-connect-bench startup          builds and shows the window, no marker; prints ms
#include "connectionworkflow.h"
#include "countingline.h"
#include "simprocess.h"
#include "mainwindow.h"
#include "markercontroller.h"
#include "markersession.h"
#include "silentperson.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTextStream>

#include <memory>

namespace {

constexpr double ReleaseMs = 40.0;

int connectFigures(int baud)
{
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
        SilentPerson person;
        MainWindow::Options options;
        options.autoConnect = false;
        options.portName = path;
        options.catalogFolders = {QStringLiteral(TESSARY_BIN_DIR)};
        MainWindow window(std::move(line), &person, options);
        window.controller().connection().applyOptions({path, baud, baud, window.controller().session().writeOptions()});
        window.show();
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        const Result result = window.controller().connection().connect();
        QApplication::processEvents(); // the pages repaint with the marker's values
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double wireMs = double(counter->total()) * 10.0 * 1000.0 / baud + ReleaseMs;
        if (result != Result::Success) {
            out << "connect failed" << Qt::endl;
            status = 1;
        } else {
            out << QStringLiteral("connect at %1 baud: %2 ms, wire %3 ms (%4 bytes + %5 ms "
                                  "release), ratio %6")
                       .arg(baud)
                       .arg(ms, 0, 'f', 1)
                       .arg(wireMs, 0, 'f', 1)
                       .arg(counter->total())
                       .arg(ReleaseMs, 0, 'f', 0)
                       .arg(ms / wireMs, 0, 'f', 3)
                << Qt::endl;
        }
    }
    sim.closeWriteChannel();
    sim.terminate();
    sim.waitForFinished(5000);
    return status;
}

int startupFigures()
{
    QElapsedTimer timer;
    timer.start();
    SilentPerson person;
    MainWindow::Options options;
    options.portName = QStringLiteral("/dev/tessary-no-such-port");
    options.catalogFolders = {QStringLiteral(TESSARY_BIN_DIR)};
    MainWindow window(nullptr, &person, options); // its connect finds no port
    window.show();
    QApplication::processEvents();
    QTextStream(stdout) << QStringLiteral("window shown after %1 ms (no marker)")
                               .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1)
                        << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater bench"));
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*=false")); // figures only
    const QStringList args = app.arguments();
    const QString mode = args.value(1, QStringLiteral("connect"));
    if (mode == QLatin1String("startup"))
        return startupFigures();
    return connectFigures(args.value(2, QStringLiteral("19200")).toInt());
}
