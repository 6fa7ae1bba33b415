/*
 * Converts one dictionary rule to and from the JSON object it is stored and exported as. Ids are
 * written as 36-character upper-case text and read back only from the bare hyphenated form, so a
 * rule keeps its id through a save and a load.
 */
#include "dictionaryentry.h"

#include <QJsonValue>

DictionaryEntry DictionaryEntry::create(const QString &trigger, const QString &replacement, bool isEnabled)
{
    return DictionaryEntry { QUuid::createUuid(), trigger, replacement, isEnabled };
}

QString DictionaryEntry::idText() const
{
    // WithoutBraces gives the 36-character hyphenated form in lower case; upper-casing it gives
    // the stored form that uuidFromText reads back.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject DictionaryEntry::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), idText() },
        { QStringLiteral("trigger"), trigger },
        { QStringLiteral("replacement"), replacement },
        { QStringLiteral("isEnabled"), isEnabled },
    };
}

std::optional<QUuid> DictionaryEntry::uuidFromText(const QString &text)
{
    // Only the bare 8-4-4-4-12 form; QUuid would also take braces.
    static const QString nil = QUuid().toString(QUuid::WithoutBraces);
    // The length test rejects the braced 38-character form, and anything else of the wrong length,
    // before any parsing.
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // fromString yields the null id when parsing fails, so a null result is kept only when the
    // text is the null id itself.
    if (uuid.isNull() && text != nil) {
        return std::nullopt;
    }
    return uuid;
}

std::optional<DictionaryEntry> DictionaryEntry::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue trigger = object.value(QLatin1String("trigger"));
    const QJsonValue replacement = object.value(QLatin1String("replacement"));
    const QJsonValue isEnabled = object.value(QLatin1String("isEnabled"));
    // Types must match exactly: a numeric isEnabled or a missing id makes the whole object no
    // entry.
    if (!id.isString() || !trigger.isString() || !replacement.isString() || !isEnabled.isBool()) {
        return std::nullopt;
    }
    const auto uuid = uuidFromText(id.toString());
    if (!uuid) {
        return std::nullopt;
    }
    return DictionaryEntry { *uuid, trigger.toString(), replacement.toString(), isEnabled.toBool() };
}
