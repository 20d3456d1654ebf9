/*
 * Builds the JSON object of one command's result: fixed fields first, then the command's own
 * details.
 */
#include "commandresult.h"

QJsonObject CommandResult::toJson(const QString &command) const
{
    QJsonObject object{
        {QStringLiteral("command"), command},
        {QStringLiteral("port"), port},
        {QStringLiteral("ok"), ok()},
        {QStringLiteral("exit"), int(exit)},
        {QStringLiteral("result"), exitName(exit)},
        {QStringLiteral("message"), message},
        {QStringLiteral("elapsedMs"), elapsedMs},
    };
    // insert replaces an existing key, so a detail named like a fixed field ("message") overrides
    // it.
    for (auto it = details.constBegin(); it != details.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}
