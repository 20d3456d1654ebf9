#pragma once

#include <QStringList>

#include <optional>

class QTextStream;

// The editor's own command line: --help and --version answer on standard output and end the
// program before any window, so they work without a display. Everything else (Qt's own
// options such as -platform or -style) is left to the application object.
namespace EditorCommandLine {

// The exit code when the arguments were answered here; nothing when the window should open.
// Needs a QCoreApplication for the program's name in the usage line.
std::optional<int> answer(const QStringList &arguments, QTextStream &out);

} // namespace EditorCommandLine
