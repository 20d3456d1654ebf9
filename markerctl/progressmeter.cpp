#include "progressmeter.h"

#include <algorithm>

namespace {

constexpr int BarCells = 20;
constexpr int ActivityWidth = 26;

QString amount(double value, bool blocks)
{
    if (blocks)
        return QString::number(qint64(value));
    if (value >= 1024 * 1024)
        return QString::number(value / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
    if (value >= 1024)
        return QString::number(value / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(qint64(value)) + QStringLiteral(" B");
}

} // namespace

ProgressMeter::ProgressMeter(Style style, std::function<void(const QString &)> write,
                             std::function<qint64()> nowMs)
    : m_style(style), m_write(std::move(write)), m_now(std::move(nowMs))
{
}

bool ProgressMeter::countsBlocks(const QString &what, int phase)
{
    if (what.startsWith(QLatin1String("Erasing")) || what.startsWith(QLatin1String("Verifying")))
        return true;
    const bool programWrite = what.contains(QLatin1String("program memory"))
                              && (what.startsWith(QLatin1String("Writing"))
                                  || what.startsWith(QLatin1String("Repairing")));
    return programWrite && phase == 1;
}

QString ProgressMeter::figures(qint64 done, qint64 total, bool blocks, double perSecond)
{
    const int percent = total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0;
    QString text = QStringLiteral("%1%").arg(percent, 3);
    if (blocks)
        text += QStringLiteral("  %1/%2 blocks").arg(done).arg(total);
    else
        text += QStringLiteral("  %1/%2 B").arg(done).arg(total);
    if (perSecond > 0)
        text += QStringLiteral("  ") + amount(perSecond, blocks)
                + (blocks ? QStringLiteral(" blocks/s") : QStringLiteral("/s"));
    return text;
}

void ProgressMeter::update(qint64 done, qint64 total, const QString &what)
{
    // Nothing to measure: an empty phase, or an amount not known.
    if (total <= 0)
        return;
    const qint64 now = m_now();
    // A new phase: another activity, another amount, or a count that starts again.
    if (what != m_what || total != m_total || done < m_lastDone) {
        m_phase = what == m_what ? m_phase + 1 : 1;
        m_what = what;
        m_total = total;
        m_phaseStartMs = now;
        m_phaseStartDone = 0;
        m_drawnThisPhase = false;
        m_lastDrawMs = now;
    }
    m_lastDone = done;
    const bool finished = done >= total;
    const qint64 interval = m_style == Style::Bar ? BarIntervalMs : LineIntervalMs;
    if (finished || now - m_lastDrawMs >= interval || (m_style == Style::Bar && !m_drawnThisPhase))
        draw(done, total, now);
    if (finished && m_style == Style::Bar && m_barOnLine) {
        m_write(QStringLiteral("\n"));
        m_barOnLine = false;
        m_barWidth = 0;
    }
}

void ProgressMeter::heartbeat()
{
    if (m_total <= 0 || m_lastDone >= m_total)
        return;
    const qint64 now = m_now();
    const qint64 interval = m_style == Style::Bar ? BarHeartbeatMs : LineIntervalMs;
    if (now - m_lastDrawMs >= interval)
        draw(m_lastDone, m_total, now);
}

void ProgressMeter::draw(qint64 done, qint64 total, qint64 now)
{
    m_lastDrawMs = now;
    m_drawnThisPhase = true;
    const qint64 elapsed = now - m_phaseStartMs;
    const double perSecond =
        elapsed > 0 ? double(done - m_phaseStartDone) * 1000.0 / double(elapsed) : 0.0;
    QString numbers = figures(done, total, countsBlocks(m_what, m_phase), perSecond);
    if (!m_note.isEmpty())
        numbers += QStringLiteral("  ") + m_note;
    if (m_style == Style::Lines) {
        m_write(m_what.trimmed() + QStringLiteral(": ") + numbers.trimmed() + u'\n');
        return;
    }
    const int filled = int(std::clamp<qint64>(done * BarCells / total, 0, BarCells));
    QString line = m_what.trimmed().left(ActivityWidth).leftJustified(ActivityWidth) + u' ' + u'['
                   + QString(filled, u'#') + QString(BarCells - filled, u'.') + u']' + u' '
                   + numbers;
    const int width = int(line.size());
    // Blanks over what a longer line before left behind.
    if (width < m_barWidth)
        line += QString(m_barWidth - width, u' ');
    m_barWidth = width;
    m_write(u'\r' + line);
    m_barOnLine = true;
}

void ProgressMeter::clearLine()
{
    if (!m_barOnLine)
        return;
    m_write(u'\r' + QString(m_barWidth, u' ') + u'\r');
    m_barOnLine = false;
    m_barWidth = 0;
    // The bar comes back with the next report.
    m_drawnThisPhase = false;
}
