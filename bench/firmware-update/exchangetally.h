#pragma once

#include "countingline.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

// The real port, with the bytes that cross it sorted by the exchange they belong to: a request
// and the reply bytes that come after it, up to the next request. Consecutive requests of the
// same kind form one phase, timed from its first request to the next phase's first.
class ExchangeTally : public CountingLine
{
public:
    enum class Kind {
        SyncStx,   // a lone STX of the autobaud synchronisation
        LoneEtx,   // a lone ETX sending a talking bootloader back to autobaud
        BootInfo,
        ReadFlash,
        FlashCrc,
        Erase,
        Write,
        ReadEeprom,
        WriteEeprom,
        WriteConfig,
        Other,
    };
    static QString kindName(Kind kind);

    struct Phase
    {
        Kind kind;
        qint64 startNs; // since restart()
        qint64 requests = 0;
        qint64 bytes = 0; // both ways
    };

    // Forgets everything counted so far and starts the clock of the phases.
    void restart();
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    const QList<Phase> &phases() const { return m_phases; }

    qint64 write(const QByteArray &data) override;
    QByteArray read(qint64 n) override;
    void discardInput() override;

private:
    static Kind kindOf(const QByteArray &data);
    void addReceived(qint64 bytes);

    QElapsedTimer m_clock;
    QList<Phase> m_phases;
};
