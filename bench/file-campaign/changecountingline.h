#pragma once

#include "bootlink.h"
#include "bootpacket.h"
#include "watchedline.h"

// The campaigns' watched line with a count of the requests that change the marker's memory,
// taken from the frames the tool writes: what "nothing reached the marker" is judged by.
class ChangeCountingLine : public WatchedLine
{
public:
    using WatchedLine::WatchedLine;

    // Erase and write requests (program memory, EEPROM, configuration) written so far.
    quint64 changingRequests() const { return m_changing; }

    qint64 write(const QByteArray &data) override
    {
        scan(data);
        return WatchedLine::write(data);
    }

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

    bool m_inFrame = false;
    bool m_escaped = false;
    int m_length = 0;
    quint8 m_command = 0;
    quint64 m_changing = 0;
};
