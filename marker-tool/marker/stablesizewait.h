#pragma once

#include <QString>

#include <functional>

class LinkClock;

// Waits until a file's size has stayed the same for a while, looking at it at a fixed interval,
// so that a file still being saved is not read half written. The wait never blocks: each look
// is a call scheduled for later, so the window stays responsive, and a test schedules the calls
// on a virtual clock.
class StableSizeWait
{
public:
    // Calls work once delayMs have passed on the wait's clock.
    using Schedule = std::function<void(int delayMs, std::function<void()> work)>;

    static constexpr int StableMs = 500;
    static constexpr int PollMs = 100;

    // schedule must count delays on clock.
    StableSizeWait(const LinkClock &clock, Schedule schedule);

    void setTiming(const LinkClock &clock, Schedule schedule)
    {
        m_clock = &clock;
        m_schedule = std::move(schedule);
    }

    // Calls done once the size of path (a missing file counts as a size of its own) has been
    // the same for StableMs. Replaces a wait that is still running.
    void start(const QString &path, std::function<void()> done);
    void cancel();
    bool running() const { return bool(m_done); }

private:
    void look(quint64 wait);
    static qint64 sizeOf(const QString &path);

    const LinkClock *m_clock;
    Schedule m_schedule;
    QString m_path;
    std::function<void()> m_done;
    qint64 m_lastSize = -1;
    qint64 m_unchangedSinceNs = 0;
    // A look scheduled for a wait that was cancelled or replaced does nothing.
    quint64 m_wait = 0;
};
