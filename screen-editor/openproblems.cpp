#include "openproblems.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace OpenProblems {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OpenProblems", text);
}

QString lineNumbers(const BootScreen::LineList &lines)
{
    QStringList named;
    for (int line : lines.first)
        named << QString::number(line);
    QString text = named.join(QStringLiteral(", "));
    if (lines.count > lines.first.size())
        text += tr(" and %1 more").arg(lines.count - lines.first.size());
    return text;
}

} // namespace

QString refusal(const BootScreen::Diagnosis &diagnosis, const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    QString why;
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
    if (diagnosis.isWellFormed())
        return {};
    QStringList problems;
    if (diagnosis.isShort())
        problems << tr("It has %1 lines, but a boot screen has 512: the last %2 lines of the "
                       "screen are missing.")
                        .arg(diagnosis.lineCount)
                        .arg(BootScreen::ByteCount - diagnosis.lineCount);
    else if (diagnosis.isLong())
        problems << tr("It has %1 lines, but a boot screen has 512: the lines after the 512th "
                       "will be ignored.")
                        .arg(diagnosis.lineCount);
    if (diagnosis.skipped.count > 0)
        problems << tr("%1 of its lines hold no value that can be read (empty, too long or "
                       "unfinished): line %2.")
                        .arg(diagnosis.skipped.count)
                        .arg(lineNumbers(diagnosis.skipped));
    if (diagnosis.notPlainBytes.count > 0)
        problems << tr("%1 of its lines hold no number from 0 to 255: line %2.")
                        .arg(diagnosis.notPlainBytes.count)
                        .arg(lineNumbers(diagnosis.notPlainBytes));
    return tr("\"%1\" is not a complete boot screen.").arg(QFileInfo(fileName).fileName())
           + QLatin1Char('\n') + problems.join(QLatin1Char('\n')) + QLatin1Char('\n')
           + tr("Open it anyway? Pixels that the file does not give keep the picture you have now.");
}

} // namespace OpenProblems
