#pragma once

#include "bootlink.h"

#include <QByteArray>

// The requests in the bytes a tool writes, frame by frame across writes: STX (repeated for the
// autobaud) opens a frame, DLE escapes the next byte, ETX closes it; the first byte of the body
// is the command, the last two the CRC. A lone STX or ETX of the line procedures carries no
// request.
class RequestFrames
{
public:
    // Calls onRequest(quint8 command) for each request that the bytes close.
    template<typename OnRequest>
    void scan(const QByteArray &data, OnRequest &&onRequest)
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
                if (m_length >= 3)
                    onRequest(m_command);
            } else {
                take(c);
            }
        }
    }

private:
    void take(char c)
    {
        if (m_length++ == 0)
            m_command = quint8(c);
    }

    bool m_inFrame = false;
    bool m_escaped = false;
    int m_length = 0;
    quint8 m_command = 0;
};
