/*
 * Sets up each fuzzer process once: all logging off, remaining messages dropped, and a
 * QCoreApplication whose static argc and argv outlive it.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

void fuzzSetUp()
{
    static int argc = 0;
    static char *argv[] = {nullptr};
    static bool done = false;
    if (done)
        return;
    done = true;
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler(dropMessage);
    static QCoreApplication app(argc, argv);
}
