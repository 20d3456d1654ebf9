/*
 * Turns a row and a raw entry into control text: list item, one-decimal tenths, or plain number.
 */
#include "settingstext.h"

using namespace MarkerSettingsTable;

QString SettingsText::value(const Row &row, qint64 entry)
{
    if (row.isList())
        return entry >= 0 && entry < row.items.size() ? row.items.at(int(entry)).trimmed()
                                                      : QStringLiteral("(none)");
    // Entry 25 reads "2.5", entry -3 "-0.3".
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
    // Only the low byte counts: 0x1FF reads 255.
    return value(row, qint64(byte & 0xFF));
}
