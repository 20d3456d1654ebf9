#include "commandline.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessary.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater"));

    // The unattended erase/program/verify sequence comes later; for now every command line
    // opens the window, on the named port when there is one.
    const CommandLine commandLine = CommandLine::parse(app.arguments().mid(1));
    MainWindowOptions options;
    options.portName = commandLine.portName;

    MainWindow window(nullptr, nullptr, options);
    window.show();
    return app.exec();
}
