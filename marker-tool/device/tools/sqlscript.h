#pragma once

#include <QString>
#include <QStringList>

// Splits an SQL script into single statements at the semicolons that lie outside quoted text
// and comments ("--" to the end of the line, "/* */"). Empty statements are left out.
QStringList splitSqlScript(const QString &script);
