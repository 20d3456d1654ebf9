#pragma once

#include "bootpacket.h"
#include "requestframes.h"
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
        m_frames.scan(data, [this](quint8 command) {
            if (changes(command))
                ++m_changing;
        });
        return WatchedLine::write(data);
    }

private:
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

    RequestFrames m_frames;
    quint64 m_changing = 0;
};
