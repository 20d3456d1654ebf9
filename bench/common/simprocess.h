#pragma once

#include <QProcess>
#include <QString>

// Starts marker-sim on a pseudo-terminal at a line rate; returns the terminal's path, empty
// when the simulator did not come up. The simulator serves until the process is ended.
inline QString startPtySimulator(QProcess &sim, int baud)
{
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(TESSARY_BIN_DIR "/marker-sim"),
              {QStringLiteral("--pty"), QStringLiteral("--baud"), QString::number(baud)});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}
