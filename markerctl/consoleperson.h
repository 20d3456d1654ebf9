#pragma once

#include "personinterface.h"
#include "progressmeter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The person at a console: boxes and status texts go to standard error, questions are asked on
// the terminal, and progress shows as a bar or as plain lines.
//
// Who answers questions (boxes offering a choice) is fixed at the start: a person at the
// terminal, --yes (each question's default, as the window's unattended command line answers),
// or nobody. Without anybody a question is never waited on: it gets the answer that does the
// least, is remembered, and the command then fails with its own exit code.
class ConsolePerson : public PersonInterface
{
public:
    enum class Answers { Terminal, Defaults, Nobody };

    struct Console
    {
        // Raw text to standard error (lines end in '\n'; the bar uses '\r').
        std::function<void(const QString &)> write;
        // One line typed at the terminal; nullopt at end of input.
        std::function<std::optional<QString>()> readLine;
        // Standard error is a terminal: progress as a bar.
        bool barProgress = false;
        std::function<qint64()> nowMs;
        // The terminal's width for the bar; none: the meter's default.
        std::function<int()> columns;
    };

    ConsolePerson(Answers answers, Console console);
    // Standard input of this process; the answers from --yes and whether standard input is a
    // terminal that mayAsk (with several markers at once nobody could tell which one a
    // question is about). Text goes to write; progress as a bar when bar is allowed and
    // standard error is a terminal, in the terminal's width less columnsBefore.
    static ConsolePerson forThisProcess(bool yes, std::function<void(const QString &)> write,
                                        bool mayAsk, bool bar, int columnsBefore = 0);
    static bool standardErrorIsTerminal();

    Button ask(const Message &message) override;
    bool lastQuestionAnswered() const override { return m_lastQuestionAnswered; }
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    // Status texts that come while a phase of progress runs (a verify's mismatches) follow the
    // phase's line, so that what an operation found reads after the operation.
    void status(const QString &text) override;
    void progress(qint64 done, qint64 total, ProgressUnit unit, const QString &what) override;
    void setBusy(bool busy) override;
    void lineNote(const QString &note) override { m_meter.setNote(note); }
    // Called while the link waits: the progress is drawn again when it has stood still for
    // a while, so that a terminal never goes long without a progress line.
    void heartbeat() { m_meter.heartbeat(); }

    // Called when a question found nobody to answer it (to stop the running operation).
    void setUnansweredHandler(std::function<void()> handler) { m_unanswered = std::move(handler); }
    // The title of the first question nobody answered; empty when none.
    const QString &unansweredQuestion() const { return m_unansweredTitle; }
    // The text of the last warning or critical box: what went wrong, for the final line.
    const QString &lastProblem() const { return m_lastProblem; }
    // The last status text: after a failure, usually the operation's own account of it.
    const QString &lastStatus() const { return m_lastStatus; }

    // A line of markerctl's own (results, errors), written where the boxes go.
    void say(const QString &text);

    // Status texts that differ only in their numbers ("Reading address: 0400h") count as one.
    static QString shapeOf(const QString &text);

private:
    // The status texts held while a phase ran, written out.
    void writeHeld();
    Button askTerminal(const Message &message);
    Button noAnswer(const Message &message);

    Answers m_answers;
    Console m_console;
    ProgressMeter m_meter;
    QString m_lastStatusShape;
    QString m_unansweredTitle;
    QString m_lastProblem;
    QString m_lastStatus;
    QStringList m_held;
    std::function<void()> m_unanswered;
    bool m_lastQuestionAnswered = true;
};
