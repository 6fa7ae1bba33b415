/*
 * Counts the non-empty pieces between U+0020 spaces, so "a  b\tc" gives two.
 */
#include "wordcount.h"

#include <QStringList>

qint64 wordCount(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts).size();
}
