#pragma once

#include "simserialline.h"

#include <functional>
#include <memory>

// The simulator's in-process line with a watchdog on every call: the campaign's way to see a
// trial that hangs, whether it lets virtual time run on or loops without moving the clock.
class WatchedLine : public SerialLine
{
    // The check runs after the call, so a wait that moved the clock past the bound is seen.
    template <typename Call> auto watched(Call call)
    {
        auto result = call();
        m_check();
        return result;
    }

public:
    WatchedLine(std::unique_ptr<SimSerialLine> line, std::function<void()> check)
        : m_line(std::move(line)), m_check(std::move(check))
    {
    }

    SimSerialLine &sim() { return *m_line; }
    LinkClock &clock() const override { return m_line->clock(); }

    void setPortName(const QString &name) override { m_line->setPortName(name); }
    QString portName() const override { return m_line->portName(); }
    void setBaudRate(qint32 baud) override { m_line->setBaudRate(baud); }
    qint32 baudRate() const override { return m_line->baudRate(); }
    bool open() override { return watched([&] { return m_line->open(); }); }
    void close() override { watched([&] { m_line->close(); return 0; }); }
    bool isOpen() const override { return m_line->isOpen(); }
    qint64 bytesAvailable() override { return watched([&] { return m_line->bytesAvailable(); }); }
    QByteArray read(qint64 n) override { return watched([&] { return m_line->read(n); }); }
    bool peek(char *byte) override { return watched([&] { return m_line->peek(byte); }); }
    qint64 write(const QByteArray &data) override { return watched([&] { return m_line->write(data); }); }
    void discardInput() override { watched([&] { m_line->discardInput(); return 0; }); }
    void flush() override { watched([&] { m_line->flush(); return 0; }); }
    void setBreak(bool on) override { m_line->setBreak(on); }
    void setDtr(bool on) override { m_line->setDtr(on); }
    void setRts(bool on) override { m_line->setRts(on); }
    bool waitForReadyRead(int ms) override { return watched([&] { return m_line->waitForReadyRead(ms); }); }
    void setReadTimeoutMs(int ms) override { m_line->setReadTimeoutMs(ms); }
    int readTimeoutMs() const override { return m_line->readTimeoutMs(); }

private:
    std::unique_ptr<SimSerialLine> m_line;
    std::function<void()> m_check;
};
