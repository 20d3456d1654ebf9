#pragma once

#include "bootlink.h"
#include "bootpacket.h"
#include "requestframes.h"
#include "simserialline.h"

#include <QString>

#include <functional>
#include <memory>

// The cable between the window and the simulated marker, as a person handles it: it can be
// pulled out and plugged in again, it reaches the marker only on the port the simulator is
// listed as, and it counts the requests the tool sends, so that something the person does in
// the middle of an operation (a click, a key, the cable) lands at a chosen request.
//
// A pulled cable behaves as a USB adapter that is gone: the port reports closed, writes fail,
// opening fails, and reads return nothing once their time-out has passed on the line's clock
// (a virtual clock never moves by itself, so a loop on a dead line would otherwise never end).
//
// Every call also passes the watchdog: past its bounds the line goes dead for good, so that an
// operation that would never end unwinds and the run counts as hung.
class CableLine : public SerialLine
{
public:
    static constexpr const char *SimPortName = "sim";

    CableLine(std::unique_ptr<SimSerialLine> line, std::function<void()> watchdog)
        : m_line(std::move(line)), m_watchdog(std::move(watchdog))
    {
    }

    void pull()
    {
        m_pulled = true;
        m_line->close();
    }
    void plugIn() { m_pulled = false; }
    // The line stops answering for good (the watchdog's way out of a run that hangs).
    void kill()
    {
        m_dead = true;
        m_line->close();
    }

    // Requests (frames) the tool has sent since the cable was made.
    quint64 requests() const { return m_requests; }
    // Of those, the ones that erase or write program memory: whether they reached the marker or
    // not, the tool cannot tell what it holds after one that went unanswered.
    quint64 programRequests() const { return m_programRequests; }
    // Calls action once the tool has written request number (1-based, counted by
    // requests()), before the request goes down the cable; once.
    void atRequest(quint64 number, std::function<void()> action)
    {
        m_triggerAt = number;
        m_trigger = std::move(action);
    }
    void clearTrigger() { m_trigger = {}; }

    LinkClock &clock() const override { return m_line->clock(); }
    void setPortName(const QString &name) override { m_line->setPortName(name); }
    QString portName() const override { return m_line->portName(); }
    void setBaudRate(qint32 baud) override { m_line->setBaudRate(baud); }
    qint32 baudRate() const override { return m_line->baudRate(); }
    bool open() override
    {
        m_watchdog();
        if (!connected()) {
            m_lastFailure = OpenFailure::Other;
            return false;
        }
        m_lastFailure = OpenFailure::None;
        return m_line->open();
    }
    OpenFailure lastOpenFailure() const override
    {
        return connected() ? m_line->lastOpenFailure() : m_lastFailure;
    }
    void close() override
    {
        if (connected())
            m_line->close();
    }
    bool isOpen() const override { return connected() && m_line->isOpen(); }
    qint64 bytesAvailable() override
    {
        m_watchdog();
        if (!connected()) {
            idle(1);
            return 0;
        }
        return m_line->bytesAvailable();
    }
    QByteArray read(qint64 n) override
    {
        m_watchdog();
        if (!connected()) {
            idle(m_line->readTimeoutMs());
            return {};
        }
        return m_line->read(n);
    }
    bool peek(char *byte) override
    {
        m_watchdog();
        return connected() && m_line->peek(byte);
    }
    qint64 write(const QByteArray &data) override
    {
        m_watchdog();
        m_frames.scan(data, [this](quint8 command) { requestSent(command); });
        if (!connected())
            return -1;
        return m_line->write(data);
    }
    void discardInput() override
    {
        if (connected())
            m_line->discardInput();
    }
    void flush() override
    {
        if (connected())
            m_line->flush();
    }
    void setBreak(bool on) override
    {
        if (connected())
            m_line->setBreak(on);
    }
    void setDtr(bool on) override
    {
        if (connected())
            m_line->setDtr(on);
    }
    void setRts(bool on) override
    {
        if (connected())
            m_line->setRts(on);
    }
    bool waitForReadyRead(int ms) override
    {
        m_watchdog();
        if (!connected()) {
            idle(ms);
            return false;
        }
        return m_line->waitForReadyRead(ms);
    }
    void setReadTimeoutMs(int ms) override { m_line->setReadTimeoutMs(ms); }
    int readTimeoutMs() const override { return m_line->readTimeoutMs(); }

private:
    // The marker is at the other end: the cable is in, and the port is the simulator's.
    bool connected() const
    {
        return !m_pulled && !m_dead && m_line->portName() == QLatin1String(SimPortName);
    }
    void idle(int ms) { m_line->clock().sleepNs(qint64(qMax(ms, 1)) * 1000000); }

    void requestSent(quint8 command)
    {
        ++m_requests;
        if (command == BootPacket::EraseFlash || command == BootPacket::WriteFlash
            || command == BootPacket::BulkErase)
            ++m_programRequests;
        if (m_trigger && m_requests == m_triggerAt) {
            const std::function<void()> action = std::move(m_trigger);
            m_trigger = {};
            action();
        }
    }

    std::unique_ptr<SimSerialLine> m_line;
    std::function<void()> m_watchdog;
    bool m_pulled = false;
    bool m_dead = false;
    OpenFailure m_lastFailure = OpenFailure::None;
    quint64 m_requests = 0;
    quint64 m_programRequests = 0;
    quint64 m_triggerAt = 0;
    std::function<void()> m_trigger;
    RequestFrames m_frames;
};
