#pragma once

#include <QString>

// Conversions between UTF-16 code unit offsets (QString) and code point offsets (AT-SPI in
// GTK). Offsets beyond the text clamp to its end; an offset inside a surrogate pair counts the
// whole pair.
namespace TextOffsets
{
qint64 codePointsToUtf16(const QString &text, qint64 codePointOffset);
qint64 utf16ToCodePoints(const QString &text, qint64 utf16Offset);
}
