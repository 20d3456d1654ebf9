#pragma once

#include "simfaults.h"

#include <QByteArray>
#include <QRandomGenerator>

// Damages the bytes the target sends at the rates of SimFaults, the same way for the same seed.
class FaultInjector
{
public:
    void setFaults(const SimFaults &faults);
    QByteArray apply(const QByteArray &bytes);

    quint64 corrupted() const { return m_corrupted; }
    quint64 dropped() const { return m_dropped; }
    quint64 inserted() const { return m_inserted; }

private:
    SimFaults m_faults;
    QRandomGenerator m_random{1};
    quint64 m_corrupted = 0;
    quint64 m_dropped = 0;
    quint64 m_inserted = 0;
};
