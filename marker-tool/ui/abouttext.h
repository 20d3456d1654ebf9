#pragma once

#include <QString>

// "Oct 8 2013 14:03:27" from the compiler's __DATE__ ("Oct  8 2013") and __TIME__: month, day
// and year with single blanks, then the time.
QString buildStamp(const char *date, const char *time);

// The About box's text: the build stamp, the notices and where to get help.
QString aboutText();
