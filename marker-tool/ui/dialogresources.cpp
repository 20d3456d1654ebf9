/*
 * Registers the compiled-in resources once, however many callers call it.
 */
#include "dialogresources.h"

#include <QtGlobal>

void loadDialogResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(loaded);
}
