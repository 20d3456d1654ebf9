/*
 * Reads a boot screen file with the editor's reader and, when it does look like a boot screen but
 * has line problems, builds the question text markerctl prints and a JSON copy of the same
 * findings.
 */
#include "bootscreenwarning.h"

#include "bootscreenproblems.h"
#include "bootscreenreader.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

// A line list becomes {count, first}: its count and the line numbers held in first.
QJsonObject linesJson(const BootScreen::LineList &lines)
{
    QJsonArray first;
    for (int line : lines.first)
        first.append(line);
    return {{QStringLiteral("count"), lines.count}, {QStringLiteral("first"), first}};
}

} // namespace

std::optional<BootScreenWarning> bootScreenWarning(const QString &fileName)
{
    const BootScreen::Reading reading = BootScreen::readFile(fileName, {});
    const BootScreen::Diagnosis &d = reading.diagnosis;
    // An unopened file or one that is no boot screen gives no warning; the input checks deal with
    // those.
    if (!reading.opened || !d.looksLikeBootScreen())
        return std::nullopt;
    const QStringList problems = BootScreen::lineProblems(d);
    // A file with no line problems needs no warning.
    if (problems.isEmpty())
        return std::nullopt;
    BootScreenWarning warning;
    // A download starts from a screen of zeros in each run of markerctl.
    warning.text = QStringLiteral("\"%1\" is not a complete boot screen.\n").arg(QFileInfo(fileName).fileName())
                   + problems.join(u'\n')
                   + QStringLiteral("\nDownload it anyway? Lines the file does not give are sent as 0 "
                                    "(pixels off); a number over 255 or below 0 is sent as its low "
                                    "8 bits, and text as 0.");
    // The text is repeated in the details so that --json carries the same words.
    warning.details = {{QStringLiteral("text"), warning.text},
                       {QStringLiteral("lineCount"), d.lineCount},
                       {QStringLiteral("unreadableLines"), linesJson(d.skipped)},
                       {QStringLiteral("notByteLines"), linesJson(d.notPlainBytes)}};
    return warning;
}
