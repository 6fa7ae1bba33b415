#pragma once

#include <QMetaEnum>
#include <QString>

// "noAPIKey" -> "no_api_key": how analytics events name an enumerator.
QString snakeCase(QLatin1StringView camelCase);

// The snake_case name of a Q_ENUM value; empty for a value the enumeration does not have.
template<typename Enum> QString snakeCaseName(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? snakeCase(QLatin1StringView(key)) : QString();
}
