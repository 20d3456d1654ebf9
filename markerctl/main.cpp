/*
 * Parses the arguments after the program name and acts on the outcome. Help text goes to standard
 * output with exit code 0. A usage error goes to standard error, with a line feed added, and exits
 * with the Usage code. Otherwise the interrupt handler is installed and the request is run, and
 * its result becomes the process's exit code.
 */
#include "ctlcommandline.h"
#include "ctlrunner.h"
#include "interruption.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessary.example"));
    QCoreApplication::setApplicationName(QStringLiteral("markerctl"));
    // Diagnostics are for whoever switches them on (QT_LOGGING_RULES still does): a script
    // reads the messages, not the link's warnings.
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.*.warning=false\n"
                                                    "tessary.*.info=false\n"
                                                    "tessary.*.debug=false"));

    // mid(1) drops the program's own name, so the parser sees only the user's arguments.
    const ParsedCommandLine parsed = parseCommandLine(app.arguments().mid(1));
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return 0;
    case ParsedCommandLine::Outcome::UsageError:
        std::fputs((parsed.text + u'\n').toLocal8Bit().constData(), stderr);
        return int(CtlExit::Usage);
    case ParsedCommandLine::Outcome::Run:
        break;
    }
    // Installed only on the Run path, after help and usage errors have already returned.
    installInterruptHandler();
    return runRequest(parsed.request, CtlOutput::standard());
}
