/*
 * Polls a file's size on the injected schedule until it has held still for StableMs on the
 * injected clock, then calls done once. Each start or cancel bumps m_wait, so looks already queued
 * for an earlier wait return without acting.
 */
#include "stablesizewait.h"

#include "linkclock.h"

#include <QFileInfo>

StableSizeWait::StableSizeWait(const LinkClock &clock, Schedule schedule)
    : m_clock(&clock), m_schedule(std::move(schedule))
{
}

void StableSizeWait::start(const QString &path, std::function<void()> done)
{
    m_path = path;
    m_done = std::move(done);
    m_lastSize = sizeOf(path);
    m_unchangedSinceNs = m_clock->nowNs();
    const quint64 wait = ++m_wait;
    m_schedule(PollMs, [this, wait] { look(wait); });
}

void StableSizeWait::cancel()
{
    ++m_wait;
    m_done = nullptr;
}

void StableSizeWait::look(quint64 wait)
{
    if (wait != m_wait || !m_done)
        return;
    const qint64 size = sizeOf(m_path);
    const qint64 now = m_clock->nowNs();
    if (size != m_lastSize) {
        m_lastSize = size;
        m_unchangedSinceNs = now;
    }
    if (now - m_unchangedSinceNs >= qint64(StableMs) * 1'000'000) {
        // Cleared before the call, so done may start a new wait without this look wiping it
        // afterwards.
        std::function<void()> done = std::move(m_done);
        m_done = nullptr;
        done();
        return;
    }
    m_schedule(PollMs, [this, wait] { look(wait); });
}

qint64 StableSizeWait::sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}
