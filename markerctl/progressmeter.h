#pragma once

#include <QString>

#include <functional>

// Shows the progress reports of the operations on a console: a bar redrawn in place on a
// terminal, or plain lines for a log or a pipe. Operations report once per packet; the meter
// draws at most every BarIntervalMs (bar) or LineIntervalMs (lines), and always the end of a
// phase, so a long read does not flood a log.
class ProgressMeter
{
public:
    enum class Style { Bar, Lines };
    static constexpr qint64 BarIntervalMs = 100;
    static constexpr qint64 LineIntervalMs = 2000;
    // While nothing moves (requests sent again on a noisy line), the bar is drawn again this
    // often, the lines as often as they are drawn anyway.
    static constexpr qint64 BarHeartbeatMs = 1000;

    // write gets raw text (the bar rewrites its line with '\r' and no line feed); nowMs is the
    // clock the rate and the throttle are measured on.
    ProgressMeter(Style style, std::function<void(const QString &)> write,
                  std::function<qint64()> nowMs);

    void update(qint64 done, qint64 total, const QString &what);
    // Shown after the figures while it is not empty ("noisy line: 256-byte packets, 12
    // retries").
    void setNote(const QString &note) { m_note = note; }
    // Draws the running phase again once it has not been drawn for a heartbeat interval.
    void heartbeat();
    // Other text is about to be written: a bar on the line gives way to it.
    void clearLine();

    // The unit of a phase: erasing and verifying count erase blocks, and writing program
    // memory erases (blocks) before it writes (bytes); everything else counts bytes.
    static bool countsBlocks(const QString &what, int phase);
    // "45%  29184/65536 B  11.2 KB/s"
    static QString figures(qint64 done, qint64 total, bool blocks, double perSecond);

private:
    void draw(qint64 done, qint64 total, qint64 now);

    Style m_style;
    std::function<void(const QString &)> m_write;
    std::function<qint64()> m_now;
    QString m_what;
    QString m_note;
    qint64 m_total = -1;
    qint64 m_lastDone = 0;
    int m_phase = 0;
    qint64 m_phaseStartMs = 0;
    qint64 m_phaseStartDone = 0;
    qint64 m_lastDrawMs = 0;
    bool m_drawnThisPhase = false;
    bool m_barOnLine = false;
    int m_barWidth = 0;
};
