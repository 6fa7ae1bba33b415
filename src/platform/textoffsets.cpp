#include "textoffsets.h"

namespace TextOffsets
{
qint64 codePointsToUtf16(const QString &text, qint64 codePointOffset)
{
    qint64 units = 0;
    for (qint64 points = 0; points < codePointOffset && units < text.size(); ++points) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    }
    return units;
}

qint64 utf16ToCodePoints(const QString &text, qint64 utf16Offset)
{
    qint64 points = 0;
    for (qint64 units = 0; units < utf16Offset && units < text.size(); ++points) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    }
    return points;
}
}
