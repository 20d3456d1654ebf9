#include "linerates.h"

#include "bootengine.h"
#include "simlog.h"

namespace {
constexpr qint32 LockedToGarbage = -1;

char garbled(char byte)
{
    // Above 0x7F: never STX, ETX or DLE, and a different value from the one sent.
    return char(0x80 | ((quint8(byte) * 37 + 11) & 0x7F));
}
} // namespace

QByteArray LineRates::carry(BootEngine &engine, char byte, qint32 hostBaud)
{
    if (m_lockedBaud == LockedToGarbage)
        return {};
    // A lone ETX may have sent the bootloader back to autobaud since the last byte.
    if (!engine.isLocked())
        m_lockedBaud = 0;
    const bool locked = m_lockedBaud > 0;
    if (!locked && beyondLimit(hostBaud)) {
        qCDebug(lcSim) << "autobaud at" << hostBaud << "baud, above the line's" << m_maxBaud
                       << ": locked to garbage until a reset";
        m_lockedBaud = LockedToGarbage;
        return {};
    }
    const bool heard = !locked || (hostBaud == m_lockedBaud && !beyondLimit(hostBaud));
    const QByteArray answer = engine.receive(QByteArray(1, heard ? byte : garbled(byte)));
    if (!locked && engine.isLocked())
        m_lockedBaud = hostBaud;
    if (m_lockedBaud == hostBaud && !beyondLimit(hostBaud))
        return answer;
    QByteArray noise(answer.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < answer.size(); ++i)
        noise[i] = garbled(answer.at(i));
    return noise;
}

void LineRates::reset()
{
    m_lockedBaud = 0;
}
