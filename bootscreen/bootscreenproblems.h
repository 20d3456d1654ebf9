#pragma once

#include "bootscreenreader.h"

#include <QStringList>

// What is wrong with the lines of a file that is a boot screen but not a whole, clean one, in
// words for the person: the editor says it before opening such a file, markerctl before
// downloading it.
namespace BootScreen {

// One sentence per kind of trouble (the line count, lines that set nothing, lines that hold no
// number from 0 to 255), naming the first few lines; empty when the file is well formed.
QStringList lineProblems(const Diagnosis &diagnosis);

} // namespace BootScreen
