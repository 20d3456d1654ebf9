// Makes markerctl.1 from markerctl's own help texts at build time, so the manual page says
// what --help says: the general help gives the description, the options and the commands,
// each command's help its own options.
//
//   markerctl-manpage OUTPUT

#include "ctlcommandline.h"
#include "wholefilesave.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <cstdio>

namespace {

struct Option
{
    QString names;       // "--port <NAME>", "-h, --help"
    QString description;
};

struct CommandHelp
{
    QString synopsis; // "settings get [--out FILE]"
    QString summary;
};

// Text as roff reads it: backslashes and hyphens literal, no line taken for a request.
QString roff(QString text)
{
    text.replace(u'\\', QStringLiteral("\\e"));
    text.replace(u'-', QStringLiteral("\\-"));
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (line.startsWith(u'.') || line.startsWith(u'\''))
            line.prepend(QStringLiteral("\\&"));
    }
    return lines.join(u'\n');
}

// "--port <NAME>" in bold with its value in italics.
QString optionNames(const QString &names)
{
    static const QRegularExpression value(QStringLiteral("<([^>]+)>"));
    QString out = QStringLiteral("\\fB") + roff(names) + QStringLiteral("\\fR");
    out.replace(value, QStringLiteral("\\fI\\1\\fB"));
    return out;
}

// The lines of a help text from the one after "title:" up to the next blank line.
QStringList section(const QString &help, const QString &title)
{
    const QStringList lines = help.split(u'\n');
    const qsizetype start = lines.indexOf(title + u':');
    if (start < 0)
        return {};
    QStringList out;
    for (qsizetype i = start + 1; i < lines.size() && !lines.at(i).trimmed().isEmpty(); ++i)
        out << lines.at(i);
    return out;
}

// The options of an "Options:" section: a line starting "  -" begins one, deeper lines go on.
QList<Option> options(const QString &help)
{
    static const QRegularExpression entry(QStringLiteral("^  (-\\S.*?)(?:\\s{2,}(.*))?$"));
    QList<Option> out;
    for (const QString &line : section(help, QStringLiteral("Options"))) {
        const QRegularExpressionMatch m = entry.match(line);
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2)});
        else if (!out.isEmpty())
            out.last().description += u' ' + line.trimmed();
    }
    return out;
}

// The commands of the general help: "  name arguments" lines, each with its summary below.
QList<CommandHelp> commands(const QString &help)
{
    QList<CommandHelp> out;
    for (const QString &line : section(help, QStringLiteral("Commands"))) {
        if (line.startsWith(QLatin1String("      ")) && !out.isEmpty())
            out.last().summary += (out.last().summary.isEmpty() ? QString() : QStringLiteral(" "))
                                  + line.trimmed();
        else
            out.append({line.trimmed(), {}});
    }
    return out;
}

// The words that name a command in its synopsis ("settings get" of "settings get [--out FILE]").
QStringList nameWords(const QString &synopsis)
{
    static const QRegularExpression word(QStringLiteral("^[a-z]+$"));
    QStringList words;
    for (const QString &w : synopsis.split(u' ')) {
        if (!word.match(w).hasMatch())
            break;
        words << w;
    }
    return words;
}

// The description: the general help's lines between the usage line and "Options:", in
// paragraphs; the exit codes apart.
void description(const QString &help, QStringList *paragraphs, QString *exitCodes)
{
    const QStringList lines = help.split(u'\n');
    QString paragraph;
    for (qsizetype i = 1; i < lines.size() && lines.at(i) != QLatin1String("Options:"); ++i) {
        if (!lines.at(i).trimmed().isEmpty()) {
            paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + lines.at(i).trimmed();
            continue;
        }
        if (paragraph.startsWith(QLatin1String("Exit codes:")))
            *exitCodes = paragraph.mid(11).trimmed();
        else if (!paragraph.isEmpty())
            *paragraphs << paragraph;
        paragraph.clear();
    }
}

QString manPage()
{
    const QString general = parseCommandLine({QStringLiteral("--help")}).text;
    const QString version = parseCommandLine({QStringLiteral("--version")}).text.trimmed();
    QStringList paragraphs;
    QString exitCodes;
    description(general, &paragraphs, &exitCodes);
    const QList<Option> globals = options(general);
    QSet<QString> globalNames;
    for (const Option &o : globals)
        globalNames.insert(o.names);

    QString page;
    page += QStringLiteral(".TH MARKERCTL 1 \"\" \"%1\" \"User Commands\"\n").arg(roff(version));
    page += QStringLiteral(".SH NAME\nmarkerctl \\- the Tessary marker's tasks on a console\n");
    page += QStringLiteral(".SH SYNOPSIS\n.B markerctl\n[\\fIoptions\\fR] \\fICOMMAND\\fR ...\n");
    page += QStringLiteral(".SH DESCRIPTION\n");
    for (const QString &p : std::as_const(paragraphs))
        page += roff(p) + QStringLiteral("\n.PP\n");
    page += QStringLiteral("Options may come before or after the command.\n");
    page += QStringLiteral(".SH OPTIONS\n");
    for (const Option &o : globals)
        page += QStringLiteral(".TP\n") + optionNames(o.names) + u'\n' + roff(o.description) + u'\n';
    page += QStringLiteral(".SH COMMANDS\n");
    for (const CommandHelp &c : commands(general)) {
        const QString name = nameWords(c.synopsis).join(u' ');
        page += QStringLiteral(".TP\n\\fB") + roff(name) + QStringLiteral("\\fR")
                + roff(c.synopsis.mid(name.size())) + u'\n' + roff(c.summary) + u'\n';
        // The command's own options; markerctl's are above.
        const QString own = parseCommandLine(nameWords(c.synopsis) << QStringLiteral("--help")).text;
        for (const Option &o : options(own)) {
            if (globalNames.contains(o.names))
                continue;
            page += QStringLiteral(".RS\n.TP\n") + optionNames(o.names) + u'\n' + roff(o.description)
                    + QStringLiteral("\n.RE\n");
        }
    }
    if (!exitCodes.isEmpty()) {
        page += QStringLiteral(".SH \"EXIT STATUS\"\n");
        static const QRegularExpression code(QStringLiteral("(\\d+) ([^,.]+)[,.]"));
        for (QRegularExpressionMatchIterator it = code.globalMatch(exitCodes); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            page += QStringLiteral(".TP\n.B %1\n%2\n").arg(m.captured(1), roff(m.captured(2).trimmed()));
        }
    }
    page += QStringLiteral(".SH \"SEE ALSO\"\n\\fBmarker\\-tool \\-\\-help\\fR, and the user guide "
                           "\\fIuser\\-guide.md\\fR in \\fIshare/doc/tessary\\fR of the installation "
                           "(\\fI/usr/share/doc/tessary\\fR from the package).\n");
    return page;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: markerctl-manpage OUTPUT\n", stderr);
        return 2;
    }
    QString error;
    if (!saveWholeFile(arguments.at(1), manPage().toUtf8(), &error)) {
        std::fprintf(stderr, "markerctl-manpage: %s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(error));
        return 1;
    }
    return 0;
}
