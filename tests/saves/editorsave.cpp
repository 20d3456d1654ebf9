// screen-editor's two saves run from a script: the window (offscreen) fills its screen, then
// Save As writes a .tbs or Export Picture writes a PNG to the path given, the file dialogs
// answered with that path. What the window tells the person goes to standard error.
//
//     editor-save tbs|png PATH
//
// Exit code: 0 saved (the drawing no longer marked modified), 1 the window said the save
// failed (and a .tbs drawing is still marked modified), 3 anything else: a failure nobody was
// told of, or a drawing marked saved although its save failed.
#include "mainwindow.h"
#include "scriptedprompts.h"

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: editor-save tbs|png PATH\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2 || (arguments[0] != "tbs" && arguments[0] != "png"))
        return usage();
    const bool picture = arguments[0] == "png";
    const QString target = arguments[1];

    // The editor's remembered folders stay out of the user's settings.
    QTemporaryDir settingsFolder;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());

    auto scripted = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts *prompts = scripted.get();
    MainWindow window(std::move(scripted));
    window.scribbleArea()->setLineEnd(BootScreen::LineEnd::Lf);
    // The canvas makes its picture when it is first laid out.
    window.show();
    QApplication::processEvents();
    const auto trigger = [&window](const char *name) {
        if (QAction *action = window.findChild<QAction *>(QLatin1String(name)))
            action->trigger();
        else
            std::fprintf(stderr, "editor-save: no action %s\n", name);
    };

    // A drawing whose .tbs is 512 lines of "255" (2048 bytes) and whose picture is a few KiB.
    trigger("actionFill_Screen");
    prompts->fileNames.enqueue(target);
    if (picture) {
        prompts->exportScales.enqueue(8);
        trigger("actionExport_Picture");
    } else {
        trigger("actionSave_As");
    }

    for (const ScriptedPrompts::Box &box : prompts->warnings)
        std::fprintf(stderr, "%s: %s\n", qPrintable(box.title), qPrintable(box.text));
    const bool told = !prompts->warnings.isEmpty();
    const bool modified = window.scribbleArea()->isModified();
    if (!told)
        return !picture && modified ? 3 : 0;
    return picture || modified ? 1 : 3;
}
