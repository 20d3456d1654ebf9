#include "commandline.h"

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine c;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const QString lower = argument.toLower();
        if (lower == QLatin1String("/e"))
            c.erase = true;
        else if (lower == QLatin1String("/p"))
            c.program = true;
        else if (lower == QLatin1String("/v"))
            c.verify = true;
        else if (lower == QLatin1String("/q"))
            c.quit = true;
        else if (argument == QLatin1String("--port") && i + 1 < arguments.size())
            c.portName = arguments.at(++i);
        else if (argument.startsWith(QLatin1String("--port=")))
            c.portName = argument.mid(7);
        else if (argument == QLatin1String("--yes"))
            c.yes = true;
        else if (argument == QLatin1String("--encode-firmware") && i + 1 < arguments.size())
            c.encodeFirmware = arguments.at(++i);
        else
            c.fileName = argument;
    }
    return c;
}
