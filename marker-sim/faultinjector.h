#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Damages the bytes of one direction of the line at given rates, the same way for the same seed.
class FaultInjector
{
public:
    struct Rates
    {
        double corrupt = 0.0; // per byte: replaced by another value
        double drop = 0.0;    // per byte: lost
        double insert = 0.0;  // per byte: a random byte follows it
    };

    void setRates(const Rates &rates, quint32 seed);
    QByteArray apply(const QByteArray &bytes);

    quint64 corrupted() const { return m_corrupted; }
    quint64 dropped() const { return m_dropped; }
    quint64 inserted() const { return m_inserted; }

private:
    Rates m_rates;
    QRandomGenerator m_random{1};
    quint64 m_corrupted = 0;
    quint64 m_dropped = 0;
    quint64 m_inserted = 0;
};
