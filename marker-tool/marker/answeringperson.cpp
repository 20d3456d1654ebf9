#include "answeringperson.h"

#include <cstdio>

namespace {
void writeToStandardError(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}
} // namespace

AnsweringPerson::AnsweringPerson(std::function<void(const QString &)> write)
    : m_write(write ? std::move(write) : writeToStandardError)
{
}

PersonInterface::Button AnsweringPerson::answerFor(const Message &message)
{
    if (message.defaultButton != NoButton)
        return message.defaultButton;
    // The exit guard (Close or Cancel): Close. Nothing is written on the way out, so the
    // marker keeps the settings it holds; Cancel would keep the program waiting for a person
    // who is not there.
    if (message.buttons.testFlag(Close))
        return Close;
    // The disconnect question (Yes or No): Yes. A disconnect writes nothing either, and the
    // edits stay in the settings pages.
    if (message.buttons.testFlag(Yes) && message.buttons.testFlag(No))
        return Yes;
    // Any other box without a default: the answer that does the least.
    for (const Button safe : {Cancel, No, Ok}) {
        if (message.buttons.testFlag(safe))
            return safe;
    }
    return NoButton;
}

PersonInterface::Button AnsweringPerson::ask(const Message &message)
{
    QString text = message.title + QStringLiteral(": ") + message.text;
    if (!message.informativeText.isEmpty())
        text += u'\n' + message.informativeText;
    m_write(text);
    return answerFor(message);
}

QString AnsweringPerson::openFileName(const QString &caption, const QString &, const QString &)
{
    m_write(caption + QStringLiteral(": no file (unattended)"));
    return {};
}

QString AnsweringPerson::saveFileName(const QString &caption, const QString &, const QString &)
{
    m_write(caption + QStringLiteral(": no file (unattended)"));
    return {};
}

void AnsweringPerson::status(const QString &text)
{
    if (!text.isEmpty())
        m_write(text);
}
