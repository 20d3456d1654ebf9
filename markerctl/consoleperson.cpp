/*
 * Puts the person interface on a console: every line goes through say, which first clears the
 * progress meter's line so text never lands on a half-drawn bar. ask prints boxes that offer no
 * choice and returns their default, and sends real questions to the --yes defaults, a terminal
 * prompt, or noAnswer, the fixed choice made at construction. forThisProcess wires the real
 * standard input and error and a clock; status drops texts that repeat the last one in all but
 * their numbers.
 */
#include "consoleperson.h"

#include "answeringperson.h"

#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
// The Windows runtime names these with an underscore; the macros let the same calls compile there.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// A button with the word printed for it and matched against what is typed.
struct Choice
{
    PersonInterface::Button button;
    const char *word;
};

// In the order they are offered.
const QList<Choice> &choices()
{
    static const QList<Choice> list{
        {PersonInterface::Yes, "yes"},       {PersonInterface::No, "no"},
        {PersonInterface::Ok, "ok"},         {PersonInterface::Save, "save"},
        {PersonInterface::Discard, "discard"}, {PersonInterface::Close, "close"},
        {PersonInterface::Cancel, "cancel"},
    };
    return list;
}

QString boxText(const PersonInterface::Message &message)
{
    QString text = message.title + QStringLiteral(": ") + message.text;
    if (!message.informativeText.isEmpty())
        text += u'\n' + message.informativeText;
    return text;
}

// A box with one button or none is a notice, not a question.
bool offersChoice(const PersonInterface::Message &message)
{
    int offered = 0;
    for (const Choice &c : choices())
        offered += message.buttons.testFlag(c.button) ? 1 : 0;
    return offered > 1;
}

} // namespace

ConsolePerson::ConsolePerson(Answers answers, Console console)
    : m_answers(answers)
    , m_console(std::move(console))
    , m_meter(m_console.barProgress ? ProgressMeter::Style::Bar : ProgressMeter::Style::Lines,
              m_console.write, m_console.nowMs)
{
}

ConsolePerson ConsolePerson::forThisProcess(bool yes, std::function<void(const QString &)> write,
                                            bool mayAsk, bool bar)
{
    // With mayAsk false the terminal is never asked, even when standard input is one.
    const bool inputIsTerminal = mayAsk && isatty(fileno(stdin));
    const Answers answers = yes ? Answers::Defaults
                                : (inputIsTerminal ? Answers::Terminal : Answers::Nobody);
    // Shared, so each copy of the nowMs function reads the same running clock.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    Console console;
    console.write = std::move(write);
    console.readLine = []() -> std::optional<QString> {
        // fgets stops at 255 characters; a longer line arrives over several reads.
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, stdin))
            return std::nullopt;
        // trimmed drops the newline fgets keeps.
        return QString::fromLocal8Bit(buffer).trimmed();
    };
    // A bar needs '\r' redraws, so it is used only when standard error is a terminal.
    console.barProgress = bar && standardErrorIsTerminal();
    console.nowMs = [clock] { return clock->elapsed(); };
    return ConsolePerson(answers, std::move(console));
}

bool ConsolePerson::standardErrorIsTerminal()
{
    return isatty(fileno(stderr));
}

void ConsolePerson::say(const QString &text)
{
    // Clears any half-drawn bar line first so the text starts at the line's beginning.
    m_meter.clearLine();
    m_console.write(text + u'\n');
}

PersonInterface::Button ConsolePerson::ask(const Message &message)
{
    // Recorded for every warning or critical box, questions and notices alike.
    if (message.icon == Icon::Warning || message.icon == Icon::Critical)
        m_lastProblem = message.text;
    // Set back to true for each ask; only noAnswer sets it false.
    m_lastQuestionAnswered = true;
    if (!offersChoice(message)) {
        say(boxText(message));
        // A notice with no default reports Ok.
        return message.defaultButton != NoButton ? message.defaultButton : Ok;
    }
    switch (m_answers) {
    case Answers::Defaults: {
        // The answer is printed only if it is one of the listed choices; it is returned either
        // way.
        const Button answer = AnsweringPerson::answerFor(message);
        for (const Choice &c : choices()) {
            if (c.button == answer)
                say(boxText(message) + QStringLiteral("\n-> ") + QLatin1String(c.word)
                    + QStringLiteral(" (--yes)"));
        }
        return answer;
    }
    case Answers::Terminal:
        return askTerminal(message);
    case Answers::Nobody:
        break;
    }
    return noAnswer(message);
}

PersonInterface::Button ConsolePerson::askTerminal(const Message &message)
{
    QStringList offered;
    for (const Choice &c : choices()) {
        if (!message.buttons.testFlag(c.button))
            continue;
        const QString word = QLatin1String(c.word);
        // The default is shown in capitals, e.g. "[YES/no]? ".
        offered << (c.button == message.defaultButton ? word.toUpper() : word);
    }
    say(boxText(message));
    for (;;) {
        m_console.write(QStringLiteral("[") + offered.join(u'/') + QStringLiteral("]? "));
        const std::optional<QString> line = m_console.readLine();
        // End of input means nobody is there to answer.
        if (!line)
            return noAnswer(message);
        const QString typed = line->toLower();
        // An empty line takes the default; with no default the prompt repeats.
        if (typed.isEmpty() && message.defaultButton != NoButton)
            return message.defaultButton;
        // A unique start of a word will do ("y" for yes, "c" for close).
        Button match = NoButton;
        int matches = 0;
        // Only offered words count: with close and cancel both offered, "c" matches two and the
        // prompt repeats, while "cl" gives close; a line that matches nothing also repeats.
        for (const Choice &c : choices()) {
            if (message.buttons.testFlag(c.button) && !typed.isEmpty()
                && QLatin1String(c.word).startsWith(typed)) {
                match = c.button;
                ++matches;
            }
        }
        if (matches == 1)
            return match;
    }
}

PersonInterface::Button ConsolePerson::noAnswer(const Message &message)
{
    m_lastQuestionAnswered = false;
    say(boxText(message));
    say(QStringLiteral("This question needs an answer: run markerctl on a terminal, or give "
                       "--yes to take its default."));
    // Only the first unanswered question's title is kept.
    if (m_unansweredTitle.isEmpty())
        m_unansweredTitle = message.title;
    // The handler is optional; without it the question's answer alone steers the workflow.
    if (m_unanswered)
        m_unanswered();
    // The answer that does the least: whatever the workflow does next changes nothing.
    for (const Button safe : {Cancel, No, Close, Ok}) {
        if (message.buttons.testFlag(safe))
            return safe;
    }
    return NoButton;
}

QString ConsolePerson::openFileName(const QString &caption, const QString &, const QString &)
{
    // Files must come from the command line, so the empty name is the dialog's cancel.
    say(caption + QStringLiteral(": no file (give it on the command line)"));
    return {};
}

QString ConsolePerson::saveFileName(const QString &caption, const QString &, const QString &)
{
    say(caption + QStringLiteral(": no file (give it on the command line)"));
    return {};
}

QString ConsolePerson::shapeOf(const QString &text)
{
    // A run of hex digits with at least one decimal digit, with an optional 0x, becomes "#":
    // "0400h" turns into "#h", while a word of letters alone such as "face" stays.
    static const QRegularExpression numbers(QStringLiteral("(0x)?[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*"));
    return QString(text).replace(numbers, QStringLiteral("#"));
}

void ConsolePerson::status(const QString &text)
{
    // Blank texts are ignored and leave the remembered shape alone.
    if (text.trimmed().isEmpty())
        return;
    // The last status is kept even when its line is not printed again.
    m_lastStatus = text.trimmed();
    // The operations report their address with every packet; the progress shows that.
    const QString shape = shapeOf(text);
    // Only a text with the same shape as the one just before it is dropped; a different text in
    // between lets it print again.
    if (shape == m_lastStatusShape)
        return;
    m_lastStatusShape = shape;
    say(text.trimmed());
}

void ConsolePerson::progress(qint64 done, qint64 total, const QString &what)
{
    m_meter.update(done, total, what);
}
