#pragma once

#include "changecountingline.h"
#include "filetrial.h"
#include "markercontroller.h"
#include "personinterface.h"
#include "simmarker.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

// What every kind of trial stands on: the marker's board simulated in-process on a virtual
// clock behind a watched line, a controller on it as markerctl has one, and someone in front
// of it who gives the default answer to every box (but the one the trial decides) and keeps
// what was shown.
namespace FileCampaign {

using CampaignCommon::TrialHung;

class CampaignPerson : public PersonInterface
{
public:
    struct Box
    {
        Icon icon;
        QString title;
        QString text;
    };
    QList<Box> boxes;
    QString lastStatus;
    // The answer to "Default Settings..."; every other box gets its default button.
    Button defaultSettingsAnswer = Yes;

    Button ask(const Message &m) override;
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    void status(const QString &text) override { lastStatus = text; }
    void progress(qint64, qint64, ProgressUnit, const QString &) override {}
    void setBusy(bool) override {}

    // A warning shown besides the configuration-bits question and the reset-vector warning.
    bool warnedOfSomethingElse() const;
    // One box names every line ("line N (") of the list.
    bool oneBoxNames(const QList<int> &lines) const;
};

// The marker's memory, for before and after.
struct MemoryState
{
    QList<quint32> program; // every program word, the bootloader's too
    QByteArray eeprom;
    QByteArray config;

    static MemoryState of(const SimMemory &memory);
    bool operator==(const MemoryState &) const = default;
};

class TrialRig
{
public:
    explicit TrialRig(const Watchdog &watchdog);

    // Connects through the connection workflow; false with the reason when it did not.
    bool connect(QString *why);
    // Writes a file into the trial's folder and gives its path.
    QString placeFile(const QString &name, const QByteArray &content);
    MemoryState memory() const { return MemoryState::of(marker.memory()); }
    quint64 changingRequests() const { return m_line->changingRequests(); }

private:
    std::unique_ptr<SerialLine> makeLine();

    VirtualClock m_clock;
    CampaignCommon::TrialWatch m_watch;
    ChangeCountingLine *m_line = nullptr;

public:
    SimMarker marker;
    CampaignPerson person;
    MarkerController controller;

private:
    QTemporaryDir m_folder;
    QSettings m_recentFiles;
};

// Random program words below the bootloader, EEPROM bytes (the firmware version kept, so that
// the connect stays quiet) and configuration bytes: whatever an action leaves unwritten shows.
void scrambleMarker(SimMemory &memory, QRandomGenerator &random);

// A trial whose workflow reported failure: refused when nothing reached the marker.
Outcome failedOutcome(bool changed, bool rulesAccept, const QString &what);

// Where two memories differ, for a report: "N word(s), first at A"; the lists start at
// firstAddress.
QString programDifference(const QList<quint32> &actual, const QList<quint32> &wanted,
                          quint32 firstAddress = 0);

} // namespace FileCampaign
