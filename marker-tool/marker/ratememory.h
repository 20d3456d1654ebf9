#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The bootloader rate the negotiation settled on for each port: the rate that worked, or the
// rate it connected at when no faster one did. A connect on a port with a remembered rate
// starts there and does not climb again (the reconnect after an update, the next run).
class RateMemory
{
public:
    virtual ~RateMemory() = default;
    virtual std::optional<qint32> recall(const QString &port) const = 0;
    virtual void remember(const QString &port, qint32 rate) = 0;
    virtual void forget(const QString &port) = 0;
};

// For one run of the program: tests, benches, and a front end that keeps no settings.
class RunRateMemory final : public RateMemory
{
public:
    std::optional<qint32> recall(const QString &port) const override;
    void remember(const QString &port, qint32 rate) override { m_rates.insert(port, rate); }
    void forget(const QString &port) override { m_rates.remove(port); }

private:
    QHash<QString, qint32> m_rates;
};

// In the program's per-user settings (QSettings with the application's names), group
// "NegotiatedBaud", one key per port; read and written at each use, so two runs of the
// program, or two threads of one, each see what the other settled on.
class StoredRateMemory final : public RateMemory
{
public:
    std::optional<qint32> recall(const QString &port) const override;
    void remember(const QString &port, qint32 rate) override;
    void forget(const QString &port) override;

    // A port name as one settings key: "/" would open groups, so names are percent-encoded.
    static QString keyFor(const QString &port);
};
