#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Collects what the program logs (debug of the given categories included), so tests can count
// its diagnostics. One at a time.
class LogCapture
{
public:
    explicit LogCapture(const QString &rules = QStringLiteral("tessary.link.debug=true"))
    {
        s_current = this;
        QLoggingCategory::setFilterRules(rules);
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_current = nullptr;
    }

    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &t : texts)
            n += t.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QStringList texts;

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (s_current)
            s_current->texts.append(text);
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};
