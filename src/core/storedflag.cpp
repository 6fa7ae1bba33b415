/*
 * Reads a stored boolean that may be a real bool or text, as INI returns it. Any other text gives
 * no value.
 */
#include "storedflag.h"

#include <QString>

std::optional<bool> storedFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // Lists are refused before toString(), which would turn a one-element list into its only
    // element.
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    if (text.compare(u"true"_qs, Qt::CaseInsensitive) == 0 || text == u"1"_qs) {
        return true;
    }
    if (text.compare(u"false"_qs, Qt::CaseInsensitive) == 0 || text == u"0"_qs) {
        return false;
    }
    return std::nullopt;
}
