#pragma once

#include "bootscreenreader.h"

#include <QString>

// What the editor tells a person about a file they asked to open, from the reader's diagnosis.
namespace OpenProblems {

// Why the file is no boot screen at all (empty, binary, too large); empty when it is one.
QString refusal(const BootScreen::Diagnosis &diagnosis, const QString &fileName);

// What is wrong with a boot screen whose lines are not all in order; empty when they are.
QString warning(const BootScreen::Diagnosis &diagnosis, const QString &fileName);

} // namespace OpenProblems
