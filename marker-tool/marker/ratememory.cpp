/*
 * Keeps the bootloader rate settled on for each port, either in a hash for one run or in per-user
 * QSettings under NegotiatedBaud with the percent-encoded port name as key. Stored values are read
 * fresh at each call, so another run's outcome is seen at once.
 */
#include "ratememory.h"

#include <QSettings>
#include <QUrl>

namespace {
const QString Group = QStringLiteral("NegotiatedBaud");
} // namespace

std::optional<qint32> RunRateMemory::recall(const QString &port) const
{
    const auto found = m_rates.constFind(port);
    if (found == m_rates.constEnd())
        return std::nullopt;
    return *found;
}

QString StoredRateMemory::keyFor(const QString &port)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(port));
}

std::optional<qint32> StoredRateMemory::recall(const QString &port) const
{
    QSettings store;
    const QVariant value = store.value(Group + u'/' + keyFor(port));
    bool ok = false;
    const qint32 rate = value.toInt(&ok);
    // A missing, non-numeric, zero or negative entry reads as nothing remembered, so a connect
    // starts at StartRate and climbs.
    if (!value.isValid() || !ok || rate <= 0)
        return std::nullopt;
    return rate;
}

void StoredRateMemory::remember(const QString &port, qint32 rate)
{
    QSettings store;
    store.setValue(Group + u'/' + keyFor(port), rate);
}

void StoredRateMemory::forget(const QString &port)
{
    QSettings store;
    store.remove(Group + u'/' + keyFor(port));
}
