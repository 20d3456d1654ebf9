#include "progressmeter.h"

#include <algorithm>

namespace {

constexpr int BarCells = 20;
// Labels line up in a column at least this wide, so that bars of successive phases start at
// one place.
constexpr int LabelColumn = 26;
// A label is never cut shorter than this, however narrow the terminal.
constexpr int ShortestLabel = 12;
// The widest rate figures() writes ("1023.9 KB/s"): room kept for it, so that the label does
// not move while the rate changes.
constexpr double WidestRate = 1023.9 * 1024;

QString amount(double value)
{
    if (value >= 1024 * 1024)
        return QString::number(value / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
    if (value >= 1024)
        return QString::number(value / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(qint64(value)) + QStringLiteral(" B");
}

// The line note after the figures, two spaces apart; nothing while the line is clean.
QString noteText(const QString &note)
{
    return note.isEmpty() ? QString() : QStringLiteral("  ") + note;
}

} // namespace

ProgressMeter::ProgressMeter(Style style, std::function<void(const QString &)> write,
                             std::function<qint64()> nowMs, std::function<int()> columns)
    : m_style(style), m_write(std::move(write)), m_now(std::move(nowMs)), m_columns(std::move(columns))
{
}

QString ProgressMeter::figures(qint64 done, qint64 total, ProgressUnit unit, double perSecond)
{
    const int percent = total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0;
    QString text = QStringLiteral("%1%").arg(percent, 3);
    if (unit == ProgressUnit::Blocks)
        return text + QStringLiteral("  %1/%2 blocks").arg(done).arg(total);
    text += QStringLiteral("  %1/%2 B").arg(done).arg(total);
    if (perSecond > 0)
        text += QStringLiteral("  ") + amount(perSecond) + QStringLiteral("/s");
    return text;
}

QString ProgressMeter::barLine(const QString &what, qint64 done, qint64 total, ProgressUnit unit,
                               double perSecond, int columns, const QString &note)
{
    const QString label = what.trimmed();
    const QString numbers = figures(done, total, unit, perSecond) + noteText(note);
    const int filled = total > 0 ? int(std::clamp<qint64>(done * BarCells / total, 0, BarCells)) : 0;
    const QString bar = u'[' + QString(filled, u'#') + QString(BarCells - filled, u'.') + u']';
    const qsizetype numbersRoom =
        std::max(numbers.size(), figures(total, total, unit, WidestRate).size() + noteText(note).size());
    // The last column stays free: a terminal that wraps there would break the redraw.
    const qsizetype room = columns - 1 - (1 + bar.size() + 1 + numbersRoom);
    qsizetype width = std::max<qsizetype>(LabelColumn, label.size());
    if (width > room)
        width = std::max<qsizetype>(room, ShortestLabel);
    const QString shown =
        (label.size() > width ? label.left(width - 3).trimmed() + QStringLiteral("...") : label)
            .leftJustified(width);
    return shown + u' ' + bar + u' ' + numbers;
}

int ProgressMeter::columns() const
{
    const int told = m_columns ? m_columns() : 0;
    return told > 0 ? told : DefaultColumns;
}

void ProgressMeter::update(qint64 done, qint64 total, ProgressUnit unit, const QString &what)
{
    // Nothing to measure: an empty phase, or an amount not known.
    if (total <= 0)
        return;
    const qint64 now = m_now();
    // A new phase: another activity, unit or amount, or a count that starts again.
    if (startsPhase(done, total, unit, what)) {
        m_what = what;
        m_unit = unit;
        m_total = total;
        m_phaseStartMs = now;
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
    const double perSecond = elapsed > 0 ? double(done) * 1000.0 / double(elapsed) : 0.0;
    if (m_style == Style::Lines) {
        m_write(m_what.trimmed() + QStringLiteral(": ")
                + figures(done, total, m_unit, perSecond).trimmed() + noteText(m_note) + u'\n');
        return;
    }
    QString line = barLine(m_what, done, total, m_unit, perSecond, columns(), m_note);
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
