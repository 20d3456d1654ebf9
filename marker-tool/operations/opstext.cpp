/*
 * Runs pending Qt events, but only once an application object exists.
 */
#include "opstext.h"

#include <QCoreApplication>

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
