#pragma once

#include "bootlink.h"
#include "bootpacket.h"
#include "simserialline.h"

#include <functional>
#include <memory>

// The simulator's in-process line with a watchdog on every call (a trial that hangs, whether
// virtual time runs on or not, is seen) and a count of the requests that change the marker's
// memory, taken from the frames the tool writes: what "nothing reached the marker" is judged by.
// (The watchdog part is the fault campaign's WatchedLine.)
class WatchedLine : public SerialLine
{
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

    // Erase and write requests (program memory, EEPROM, configuration) written so far.
    quint64 changingRequests() const { return m_changing; }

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
    qint64 write(const QByteArray &data) override
    {
        scan(data);
        return watched([&] { return m_line->write(data); });
    }
    void discardInput() override { watched([&] { m_line->discardInput(); return 0; }); }
    void flush() override { watched([&] { m_line->flush(); return 0; }); }
    void setBreak(bool on) override { m_line->setBreak(on); }
    void setDtr(bool on) override { m_line->setDtr(on); }
    void setRts(bool on) override { m_line->setRts(on); }
    bool waitForReadyRead(int ms) override { return watched([&] { return m_line->waitForReadyRead(ms); }); }
    void setReadTimeoutMs(int ms) override { m_line->setReadTimeoutMs(ms); }
    int readTimeoutMs() const override { return m_line->readTimeoutMs(); }

private:
    // Frames: STX (repeated for the autobaud) opens, DLE escapes the next byte, ETX closes;
    // the first byte of the body is the command, the last two the CRC.
    void scan(const QByteArray &data)
    {
        for (char c : data) {
            if (m_escaped) {
                m_escaped = false;
                take(c);
            } else if (c == BootControl::STX) {
                m_inFrame = true;
                m_length = 0;
            } else if (!m_inFrame) {
                continue;
            } else if (c == BootControl::DLE) {
                m_escaped = true;
            } else if (c == BootControl::ETX) {
                m_inFrame = false;
                if (m_length >= 3 && changes(m_command))
                    ++m_changing;
            } else {
                take(c);
            }
        }
    }
    void take(char c)
    {
        if (m_length++ == 0)
            m_command = quint8(c);
    }
    static bool changes(quint8 command)
    {
        switch (command) {
        case BootPacket::EraseFlash:
        case BootPacket::WriteFlash:
        case BootPacket::WriteEeprom:
        case BootPacket::WriteConfig:
        case BootPacket::BulkErase:
            return true;
        default:
            return false;
        }
    }

    std::unique_ptr<SimSerialLine> m_line;
    std::function<void()> m_check;
    bool m_inFrame = false;
    bool m_escaped = false;
    int m_length = 0;
    quint8 m_command = 0;
    quint64 m_changing = 0;
};
