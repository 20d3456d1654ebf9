#pragma once

#include <QString>

// Where people with a problem are sent: the About box, the outdated-firmware message and a
// write that does not verify.
constexpr char SupportSite[] = "support.tessary.example";

// Program memory that still differs from the file after the repair rounds: the line carried
// the data (its CRCs matched), so reconnecting is not the fix; the memory itself may be.
inline QString programMismatchText(int repairRounds)
{
    return QStringLiteral("Flash Error 2: program memory still differs from the file after %1 "
                          "repair rounds. Run Update Software again; if it fails the same way, "
                          "the marker's memory may be worn: contact %2.")
        .arg(repairRounds)
        .arg(QLatin1String(SupportSite));
}
