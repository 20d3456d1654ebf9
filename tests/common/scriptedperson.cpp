/*
 * Stands in for a person in tests by recording each box, file dialog and progress report. Answers
 * and file names come from queues filled beforehand. Once a queue is empty, the message's default
 * button or an empty file name is returned.
 */
#include "scriptedperson.h"

PersonInterface::Button ScriptedPerson::ask(const Message &m)
{
    // Indexed by the message's icon value, so this list must follow the order of that enum.
    static const char *const kinds[] = {"information", "warning", "critical", "question"};
    boxes.append({QString::fromLatin1(kinds[int(m.icon)]), m.title, m.text, m.informativeText,
                  m.buttons});
    if (onBox)
        onBox(boxes.last());
    return answers.isEmpty() ? m.defaultButton : answers.dequeue();
}

QString ScriptedPerson::openFileName(const QString &caption, const QString &dir, const QString &)
{
    fileDialogs.append(caption);
    fileDialogStarts.append(dir);
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedPerson::saveFileName(const QString &caption, const QString &dir, const QString &)
{
    fileDialogs.append(caption);
    fileDialogStarts.append(dir);
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

void ScriptedPerson::progress(qint64 done, qint64 total, ProgressUnit unit, const QString &what)
{
    progressReports.append({done, total, unit, what});
    if (onProgress)
        onProgress(progressReports.last());
}
