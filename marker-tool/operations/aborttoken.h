#pragma once

// The one "stop at the next packet boundary" flag of a session, shared by the reader, the
// writer, the verifier and the workflows, so the Abort action reaches whichever of them runs.
// Set from the GUI thread (an event served between packets); read at packet boundaries.
// Cleared only where a whole operation on the marker starts, never by one of its steps: an
// abort that arrives between two steps must still stop the next one.
class AbortToken
{
public:
    void request() { m_requested = true; }
    void clear() { m_requested = false; }
    bool requested() const { return m_requested; }

private:
    bool m_requested = false;
};
