/*
 * Turns a Diagnosis into sentences for the person, translated in the "BootScreen" context. There
 * is at most one sentence per kind of trouble, and each list of lines is cut to the numbers the
 * LineList kept, followed by a count of the rest.
 */
#include "bootscreenproblems.h"

#include <QCoreApplication>

namespace BootScreen {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("BootScreen", text);
}

// Example: if first holds 1, 2, 3, 4, 5 of seven counted lines, the text is "1, 2, 3, 4, 5 and 2
// more".
QString lineNumbers(const LineList &lines)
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

QStringList lineProblems(const Diagnosis &diagnosis)
{
    QStringList problems;
    // A well-formed file yields an empty list, which callers take as nothing to tell.
    if (diagnosis.isWellFormed())
        return problems;
    // Short and long exclude each other, so at most one line-count sentence is given.
    if (diagnosis.isShort())
        problems << tr("It has %1 lines, but a boot screen has 512: the last %2 lines of the "
                       "screen are missing.")
                        .arg(diagnosis.lineCount)
                        .arg(ByteCount - diagnosis.lineCount);
    else if (diagnosis.isLong())
        problems << tr("It has %1 lines, but a boot screen has 512: the lines after the 512th "
                       "will be ignored.")
                        .arg(diagnosis.lineCount);
    // The reader files each line under either skipped or notPlainBytes, never both, so these two
    // sentences name different lines.
    if (diagnosis.skipped.count > 0)
        problems << tr("%1 of its lines hold no value that can be read (empty, too long or "
                       "unfinished): line %2.")
                        .arg(diagnosis.skipped.count)
                        .arg(lineNumbers(diagnosis.skipped));
    if (diagnosis.notPlainBytes.count > 0)
        problems << tr("%1 of its lines hold no number from 0 to 255: line %2.")
                        .arg(diagnosis.notPlainBytes.count)
                        .arg(lineNumbers(diagnosis.notPlainBytes));
    return problems;
}

} // namespace BootScreen
