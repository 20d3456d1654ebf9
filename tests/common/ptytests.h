#pragma once

#include <QTest>

// The end-to-end tests run marker-sim on a pseudo-terminal. Where the platform has none
// (Windows) the program is not built and such a test skips; the in-process tests around it run
// everywhere. TESSARY_HAS_PTY comes from the build, 1 or 0.
#define SKIP_WITHOUT_PTY()                                                                         \
    do {                                                                                           \
        if (!TESSARY_HAS_PTY)                                                                      \
            QSKIP("no pseudo-terminals on this platform: marker-sim runs in-process only");       \
    } while (false)
