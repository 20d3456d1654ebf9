#pragma once

#include <QString>

// The window's titles: the tool's name alone (a cleared memory image), and with its version
// (how the window starts).
inline QString toolTitle()
{
    return QStringLiteral("Tessary USB Tool");
}

inline QString versionedToolTitle()
{
    return toolTitle() + QStringLiteral(" v") + QStringLiteral("0.3");
}
