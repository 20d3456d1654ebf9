#pragma once

#include "bootlink.h"
#include "simmarker.h"
#include "simserialline.h"

#include <QLoggingCategory>
#include <QStringList>

#include <memory>

// A BootLink wired to a simulated marker through the in-process line.
struct SimRig
{
    SimMarker marker;
    SimSerialLine *line = nullptr;
    BootLink link;

    explicit SimRig(const SimDevice &device = SimDevice::markerBoard(),
                    SimMarker::Contents contents = SimMarker::Contents::AsShipped)
        : marker(device, contents)
        , link(makeLine(marker, &line))
    {
    }

    // Open, hold in reset with BREAK, release into the bootloader, synchronise.
    BootInfo connect(int syncRetries = 2)
    {
        link.open();
        link.assertReset();
        link.assertBreak();
        link.releaseIntoBootloader();
        return link.readBootInfo(syncRetries);
    }

    // One exchange; the reply payload, or the failure code in *result.
    QByteArray exchange(const QByteArray &payload, int *result = nullptr, int retries = 0, int timeoutMs = 100)
    {
        QByteArray reply;
        const int r = link.transaction(BootLink::framePacket(payload), reply, retries, timeoutMs);
        if (result)
            *result = r;
        return r == LinkResult::Success ? reply : QByteArray();
    }

private:
    static std::unique_ptr<SerialLine> makeLine(SimMarker &marker, SimSerialLine **out)
    {
        auto line = std::make_unique<SimSerialLine>(marker);
        *out = line.get();
        return line;
    }
};

// Collects what the link logs (debug included), so tests can count its diagnostics.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("tessary.link.debug=true"));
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
