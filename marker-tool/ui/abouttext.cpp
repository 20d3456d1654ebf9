#include "abouttext.h"

#include "supportsite.h"

QString buildStamp(const char *date, const char *time)
{
    // simplified() collapses the double blank that __DATE__ puts before a one-digit day, so
    // section() in aboutText can split on single blanks.
    return QString::fromLatin1(date).simplified() + u' ' + QString::fromLatin1(time).trimmed();
}

QString aboutText()
{
    // The stamp is this file's compile time: touching or rebuilding it renews the stamp.
    const QString stamp = buildStamp(__DATE__, __TIME__);
    // For "Oct 8 2013 14:03:27", field 2 is "2013".
    const QString year = stamp.section(u' ', 2, 2);
    QString text;
    text += QStringLiteral("Tessary USB Tool: ") + stamp + u'\n';
    text += u'\n';
    text += QStringLiteral("Copyright (C) %1 Brask. All rights reserved.\n").arg(year);
    text += QStringLiteral("This program uses libraries of the Qt toolkit, Copyright (C) The Qt "
                           "Company Ltd. and other contributors, used under the terms of the GNU "
                           "Lesser General Public License version 3.\n");
    text += QStringLiteral("This program is provided AS IS, WITHOUT WARRANTY OF ANY KIND, "
                           "including the warranties of design, merchantability and fitness for "
                           "a particular purpose.\n");
    text += u'\n';
    text += QStringLiteral("Having Trouble? Contact Harrow customer service @ ")
            + QString::fromLatin1(SupportSite) + QStringLiteral("\n\n");
    return text;
}
