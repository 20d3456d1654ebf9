#include "editorcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#ifndef SCREEN_EDITOR_VERSION
#error "SCREEN_EDITOR_VERSION comes from the project version in CMake"
#endif

namespace EditorCommandLine {

std::optional<int> answer(const QStringList &arguments, QTextStream &out)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tessary Boot Screen Editor: draws the marker's 128 x 32 pixel boot screen and saves "
        "it as a boot screen file (.tbs), which marker-tool downloads into the marker.\n"
        "Qt's own options, such as -platform and -style, are passed on to Qt."));
    // Qt's options are unknown here, and a single dash is how they are written: "-reverse"
    // must not read as the short options -r -e -v ..., so one dash spells a whole name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    // Unknown options are Qt's, so a parse error is no reason to stop.
    parser.parse(arguments);

    if (parser.isSet(help)) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(version)) {
        out << "screen-editor " << SCREEN_EDITOR_VERSION << '\n';
        return 0;
    }
    return std::nullopt;
}

} // namespace EditorCommandLine
