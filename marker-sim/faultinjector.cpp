#include "faultinjector.h"

void FaultInjector::setFaults(const SimFaults &faults)
{
    m_faults = faults;
    m_random.seed(faults.seed);
}

QByteArray FaultInjector::apply(const QByteArray &bytes)
{
    if (m_faults.corruptRate <= 0 && m_faults.dropRate <= 0 && m_faults.insertRate <= 0)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        const double roll = m_random.generateDouble();
        if (roll < m_faults.dropRate) {
            ++m_dropped;
        } else if (roll < m_faults.dropRate + m_faults.corruptRate) {
            ++m_corrupted;
            out.append(char(quint8(c) ^ quint8(1 + m_random.bounded(255)))); // never unchanged
        } else {
            out.append(c);
        }
        if (m_random.generateDouble() < m_faults.insertRate) {
            ++m_inserted;
            out.append(char(m_random.bounded(256)));
        }
    }
    return out;
}
