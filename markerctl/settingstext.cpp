#include "settingstext.h"

using namespace MarkerSettingsTable;

QString SettingsText::pageName(Page page)
{
    switch (page) {
    case Page::Config1: return QStringLiteral("Config 1");
    case Page::Config2: return QStringLiteral("Config 2");
    case Page::Config3: return QStringLiteral("Config 3");
    case Page::System: return QStringLiteral("System");
    }
    return {};
}

QString SettingsText::label(int row)
{
    const Row &r = rows().at(row);
    if (r.label.isEmpty())
        return r.sameLineAsPrevious && row > 0 ? label(row - 1) : r.control;
    QString text = r.label.trimmed();
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}

QString SettingsText::value(const Row &row, qint64 entry)
{
    if (row.isList())
        return entry >= 0 && entry < row.items.size() ? row.items.at(int(entry)).trimmed()
                                                      : QStringLiteral("(none)");
    if (row.encoding == Encoding::Tenths)
        return QString::number(double(entry) / 10.0, 'f', 1);
    return QString::number(entry);
}

QString SettingsText::unit(const Row &row)
{
    return row.suffix.trimmed();
}

QString SettingsText::valueOfByte(const Row &row, quint32 byte)
{
    return value(row, qint64(byte & 0xFF));
}
