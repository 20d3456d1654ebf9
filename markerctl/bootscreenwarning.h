#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What markerctl says about a boot screen file whose lines are not all in order before it
// downloads it: the editor's diagnosis (the line count, the lines that set nothing, the lines
// that hold no number from 0 to 255, with their numbers) in its words, and the same for --json.
struct BootScreenWarning
{
    QString text;
    // {text, lineCount, unreadableLines {count, first}, notByteLines {count, first}}
    QJsonObject details;
};

// Nothing for a well-formed file, and for a file that cannot be read or is no boot screen at
// all (the input checks refuse those).
std::optional<BootScreenWarning> bootScreenWarning(const QString &fileName);
