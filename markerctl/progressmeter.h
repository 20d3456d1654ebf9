#pragma once

#include "progressunit.h"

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
    // The terminal's width when it does not tell.
    static constexpr int DefaultColumns = 80;
    // While nothing moves (requests sent again on a noisy line), the bar is drawn again this
    // often, the lines as often as they are drawn anyway.
    static constexpr qint64 BarHeartbeatMs = 1000;

    // write gets raw text (the bar rewrites its line with '\r' and no line feed); nowMs is the
    // clock the rate and the throttle are measured on; columns tells the terminal's width
    // (none, or 0: DefaultColumns).
    ProgressMeter(Style style, std::function<void(const QString &)> write,
                  std::function<qint64()> nowMs, std::function<int()> columns = {});

    void update(qint64 done, qint64 total, ProgressUnit unit, const QString &what);
    // Shown after the figures while it is not empty ("noisy line: 256-byte packets, 12
    // retries").
    void setNote(const QString &note) { m_note = note; }
    // Draws the running phase again once it has not been drawn for a heartbeat interval.
    void heartbeat();
    // Other text is about to be written: a bar on the line gives way to it.
    void clearLine();
    // A phase has reported and not reached its end.
    bool phaseRunning() const { return m_total > 0 && m_lastDone < m_total; }
    // The report would start a phase of its own.
    bool startsPhase(qint64 done, qint64 total, ProgressUnit unit, const QString &what) const
    {
        return what != m_what || unit != m_unit || total != m_total || done < m_lastDone;
    }

    // "45%  29184/65536 B  11.2 KB/s", "45%  29/64 blocks": a rate only for bytes.
    static QString figures(qint64 done, qint64 total, ProgressUnit unit, double perSecond);
    // The bar's line, shorter than columns so that the terminal never wraps it: the label in
    // a column of its own, cut (ending in "...") only where the terminal is too narrow. A line
    // note follows the figures.
    static QString barLine(const QString &what, qint64 done, qint64 total, ProgressUnit unit,
                           double perSecond, int columns, const QString &note = {});

private:
    void draw(qint64 done, qint64 total, qint64 now);
    int columns() const;

    Style m_style;
    std::function<void(const QString &)> m_write;
    std::function<qint64()> m_now;
    std::function<int()> m_columns;
    QString m_what;
    ProgressUnit m_unit = ProgressUnit::Bytes;
    QString m_note;
    qint64 m_total = -1;
    qint64 m_lastDone = 0;
    qint64 m_phaseStartMs = 0;
    qint64 m_lastDrawMs = 0;
    bool m_drawnThisPhase = false;
    bool m_barOnLine = false;
    int m_barWidth = 0;
};
