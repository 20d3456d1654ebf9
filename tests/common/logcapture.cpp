/*
 * Routes Qt messages into the one live LogCapture through a file-level pointer, set by its
 * constructor and cleared by its destructor.
 */
#include "logcapture.h"

#include <QLoggingCategory>

namespace {

LogCapture *s_current = nullptr;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (s_current)
        s_current->texts.append(text);
}

} // namespace

LogCapture::LogCapture(const QString &rules)
{
    s_current = this;
    QLoggingCategory::setFilterRules(rules);
    // The earlier handler is kept so that the destructor can put it back.
    m_previous = qInstallMessageHandler(&collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
    s_current = nullptr;
}

int LogCapture::count(const QString &prefix) const
{
    int n = 0;
    for (const QString &t : texts)
        n += t.startsWith(prefix) ? 1 : 0;
    return n;
}
