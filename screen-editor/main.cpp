#include "editorcommandline.h"
#include "mainwindow.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // A plain core application answers --help and --version: the window's application
    // object would first need a display.
    {
        QCoreApplication commandLine(argc, argv);
        QTextStream out(stdout);
        if (const std::optional<int> exitCode = EditorCommandLine::answer(commandLine.arguments(), out))
            return *exitCode;
    }
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
