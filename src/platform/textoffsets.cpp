/*
 * Converts between offsets by walking the string from its start one code point at a time, with
 * unitsAt stepping over surrogate pairs.
 */
#include "textoffsets.h"

namespace
{
// UTF-16 units of the code point starting at `index`: 2 for a surrogate pair, else 1.
qint64 unitsAt(const QString &text, qint64 index)
{
    return text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate() ? 2 : 1;
}
}

namespace TextOffsets
{
qint64 codePointsToUtf16(const QString &text, qint64 codePointOffset)
{
    qint64 units = 0;
    // For example, in "a😀b", code point offset 2 gives 1 + 2 = 3 units.
    for (qint64 points = 0; points < codePointOffset && units < text.size(); ++points) {
        units += unitsAt(text, units);
    }
    return units;
}

qint64 utf16ToCodePoints(const QString &text, qint64 utf16Offset)
{
    qint64 points = 0;
    // For example, in "a😀b", UTF-16 offset 2 falls inside the pair, the walk reaches 3 and returns
    // 2 code points.
    for (qint64 units = 0; units < utf16Offset && units < text.size(); ++points) {
        units += unitsAt(text, units);
    }
    return points;
}
}
