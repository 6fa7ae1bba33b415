#include "enumname.h"

QString snakeCase(QLatin1StringView camelCase)
{
    QString name;
    name.reserve(camelCase.size() + 4);
    for (qsizetype i = 0; i < camelCase.size(); ++i) {
        const QChar c = camelCase.at(i);
        if (c.isUpper() && i > 0) {
            // A word starts after a lower-case letter, or at the last capital of an acronym
            // ("APIKey": "api", "key").
            const bool afterLower = QChar(camelCase.at(i - 1)).isLower();
            const bool endsAcronym = i + 1 < camelCase.size() && QChar(camelCase.at(i + 1)).isLower();
            if (afterLower || endsAcronym) {
                name.append(u'_');
            }
        }
        name.append(c.toLower());
    }
    return name;
}
