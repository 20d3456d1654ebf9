/*
 * Damages one direction's bytes at per-byte drop, corrupt and insert rates. setRates reseeds the
 * generator, so the same seed and input give the same damage. All-zero rates return the input
 * untouched and draw nothing.
 */
#include "faultinjector.h"

void FaultInjector::setRates(const Rates &rates, quint32 seed)
{
    m_rates = rates;
    m_random.seed(seed);
}

QByteArray FaultInjector::apply(const QByteArray &bytes)
{
    if (m_rates.corrupt <= 0 && m_rates.drop <= 0 && m_rates.insert <= 0)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        // A single roll decides drop or corrupt: with drop 0.1 and corrupt 0.2, rolls below 0.1
        // drop the byte and rolls from 0.1 to 0.3 change it.
        const double roll = m_random.generateDouble();
        if (roll < m_rates.drop) {
            ++m_dropped;
        } else if (roll < m_rates.drop + m_rates.corrupt) {
            ++m_corrupted;
            out.append(char(quint8(c) ^ quint8(1 + m_random.bounded(255)))); // never unchanged
        } else {
            out.append(c);
        }
        if (m_random.generateDouble() < m_rates.insert) {
            ++m_inserted;
            out.append(char(m_random.bounded(256)));
        }
    }
    return out;
}
