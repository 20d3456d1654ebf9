#include "answeringperson.h"
#include "commandline.h"
#include "commandlinerun.h"
#include "mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // A plain core application answers --help and --version: the window's application object
    // would first need a display, and nothing may touch a port for them.
    {
        const QCoreApplication commandLineOnly(argc, argv);
        const CommandLine asked = CommandLine::parse(QCoreApplication::arguments().mid(1));
        if (asked.help || asked.version) {
            const QString text = asked.help ? CommandLine::helpText() : CommandLine::versionText();
            std::fputs(text.toLocal8Bit().constData(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessary.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater"));

    const CommandLine commandLine = CommandLine::parse(app.arguments().mid(1));
    if (!commandLine.encodeFirmware.isEmpty())
        return encodeFirmwareFile(commandLine.encodeFirmware);

    MainWindowOptions options;
    options.portName = commandLine.portName;
    // Outlives the window, which asks it to the end (the exit guard).
    std::unique_ptr<AnsweringPerson> answers;
    if (commandLine.yes)
        answers = std::make_unique<AnsweringPerson>();

    if (!commandLine.runsSequence()) {
        MainWindow window(nullptr, answers.get(), options);
        window.show();
        return app.exec();
    }

    // The window connects as it is built; the sequence connects once more, as Connect would.
    MainWindow window(nullptr, answers.get(), options);
    window.show();
    const int result = runCommandLineSequence(window, commandLine);
    // On a failure the window stays for the person to read the status, unless told to quit;
    // the exit code is the failing step's either way.
    if (result != 0 && !commandLine.quit)
        app.exec();
    return result;
}
