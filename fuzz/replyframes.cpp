/*
 * Finds the reply frames in a captured byte stream and tests whether some data can be split into
 * the bodies found. ReplyFrames::in starts a fresh candidate at every STX, so overlapping
 * candidates are all kept. Each body that reaches an ETX goes into raw, and also into checked,
 * without its last two bytes, when those bytes are its CRC-16. isConcatenationOf then works over
 * either list.
 */
#include "replyframes.h"

#include "crc16.h"

#include <vector>

namespace {
constexpr char Stx = 0x0F;
constexpr char Etx = 0x04;
constexpr char Dle = 0x05;

bool endsInItsCrc(const QByteArray &body)
{
    if (body.size() < 2)
        return false;
    Crc16 crc;
    crc.update(body.constData(), body.size() - 2);
    // The CRC is taken low byte first, so the trailing bytes 0x34, 0x12 give 0x1234.
    const quint16 sent = quint16(quint8(body.at(body.size() - 2)) | quint8(body.at(body.size() - 1)) << 8);
    return sent == crc.value();
}
} // namespace

ReplyFrames ReplyFrames::in(const QByteArray &stream)
{
    ReplyFrames frames;
    for (qsizetype start = 0; start < stream.size(); ++start) {
        if (stream.at(start) != Stx)
            continue;
        QByteArray body;
        for (qsizetype i = start + 1; i < stream.size(); ++i) {
            const char byte = stream.at(i);
            // A DLE as the last byte of the stream is dropped, and nothing is appended for it.
            if (byte == Dle) {
                if (++i < stream.size())
                    body.append(stream.at(i));
            } else if (byte == Stx) {
                break;
            } else if (byte == Etx) {
                frames.raw.append(body);
                if (endsInItsCrc(body))
                    frames.checked.append(body.left(body.size() - 2));
                break;
            } else {
                body.append(byte);
            }
        }
    }
    return frames;
}

bool ReplyFrames::isConcatenationOf(const QByteArray &data, const QList<QByteArray> &bodies)
{
    // reachable[k] tells whether the first k bytes of data split into whole bodies. For 4 bytes of
    // data and one matching 2-byte body, it becomes true at 0, 2 and 4.
    std::vector<bool> reachable(size_t(data.size()) + 1, false);
    reachable[0] = true;
    for (qsizetype at = 0; at < data.size(); ++at) {
        if (!reachable[size_t(at)])
            continue;
        for (const QByteArray &body : bodies) {
            if (!body.isEmpty() && at + body.size() <= data.size()
                && data.mid(at, body.size()) == body)
                reachable[size_t(at + body.size())] = true;
        }
    }
    return reachable.back();
}
