#pragma once

#include <QtGlobal>

// CRC-16/XMODEM (polynomial 0x1021, MSB first, no final XOR): packets and memory verification.
class Crc16
{
public:
    void setValue(quint16 v) { m_value = v; }
    void update(quint8 byte)
    {
        m_value = quint16((m_value << 8) ^ table()[((m_value >> 8) ^ byte) & 0xFF]);
    }
    void update(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i)
            update(quint8(data[i]));
    }
    quint16 value() const { return m_value; }

    static const quint16 *table();

private:
    quint16 m_value = 0;
};
