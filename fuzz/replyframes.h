#pragma once

#include <QByteArray>
#include <QList>

// The replies a byte stream holds, found independently of the link's own receive code: every
// STX that a body may start at, with DLE escapes, up to the ETX that ends it (a body that meets
// an unescaped STX first is no reply). A superset of what any receiver could take for a
// reply, so that data a caller got can be looked for among them.
struct ReplyFrames
{
    QList<QByteArray> raw;     // the bodies as they are (replies sent without a CRC)
    QList<QByteArray> checked; // bodies that end in their CRC-16, the CRC removed

    static ReplyFrames in(const QByteArray &stream);

    // Whether data is a sequence of whole bodies of the given list (one reply per request,
    // each of the length the request asked for).
    static bool isConcatenationOf(const QByteArray &data, const QList<QByteArray> &bodies);
};
