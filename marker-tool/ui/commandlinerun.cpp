#include "commandlinerun.h"

#include "firmwarecodec.h"
#include "mainwindow.h"
#include "markercontroller.h"

#include <QFileInfo>

#include <cstdio>

namespace {
void writeError(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}
} // namespace

int runCommandLineSequence(MainWindow &window, const CommandLine &c)
{
    UnattendedSteps steps;
    steps.erase = c.erase;
    steps.program = c.program;
    steps.verify = c.verify;
    steps.fileName = c.fileName;
    steps.nobodyAnswers = c.yes;
    return exitCode(window.controller().runUnattended(steps));
}

int encodeFirmwareFile(const QString &hexFile)
{
    if (!QFileInfo(hexFile).isFile()) {
        writeError(QStringLiteral("Cannot open %1").arg(hexFile));
        return 1;
    }
    if (FirmwareCodec().encodeFile(hexFile) != 0) {
        writeError(QStringLiteral("Could not make %1 from %2: not a whole HEX file, or the "
                                  "folder is not writable")
                       .arg(QLatin1String(FirmwareCodec::EncodedFileName), hexFile));
        return 1;
    }
    writeError(QStringLiteral("Wrote %1").arg(QLatin1String(FirmwareCodec::EncodedFileName)));
    return 0;
}
