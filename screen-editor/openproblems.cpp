/*
 * Turns the reader's diagnosis into the texts the window shows. refusal covers files that are no
 * boot screen at all, and warning covers files whose lines are missing or faulty. Each function
 * returns an empty string when nothing applies. The window asks for refusal first, so a refused
 * file never also gets a warning.
 */
#include "openproblems.h"

#include "bootscreenproblems.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace OpenProblems {

namespace {

// A local tr, so these free functions translate under the "OpenProblems" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("OpenProblems", text);
}

} // namespace

QString refusal(const BootScreen::Diagnosis &diagnosis, const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    QString why;
    // Checked in order, so an oversized file is reported as too large even if it is also binary. A
    // 3 MiB file reads as 3072 KiB.
    if (diagnosis.oversized)
        why = tr("\"%1\" is %2 KiB large. A boot screen file is 512 short lines of numbers, "
                 "a few KiB at most, so this is some other kind of file.")
                  .arg(name)
                  .arg(diagnosis.size / 1024);
    else if (diagnosis.isEmpty())
        why = tr("\"%1\" is empty: it holds no boot screen.").arg(name);
    else if (diagnosis.looksBinary)
        why = tr("\"%1\" is not a text file, so it is no boot screen. A boot screen file holds "
                 "512 lines, each a number from 0 to 255.")
                  .arg(name);
    else
        return {};
    return why + QLatin1Char('\n') + tr("Your drawing was left as it was.");
}

QString warning(const BootScreen::Diagnosis &diagnosis, const QString &fileName)
{
    // The text lists one problem per line between the heading and the question.
    const QStringList problems = BootScreen::lineProblems(diagnosis);
    if (problems.isEmpty())
        return {};
    return tr("\"%1\" is not a complete boot screen.").arg(QFileInfo(fileName).fileName())
           + QLatin1Char('\n') + problems.join(QLatin1Char('\n')) + QLatin1Char('\n')
           + tr("Open it anyway? Pixels that the file does not give keep the picture you have now.");
}

} // namespace OpenProblems
