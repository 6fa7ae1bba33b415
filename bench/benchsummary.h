#pragma once

#include <QList>
#include <QString>
#include <algorithm>

// Median, minimum and maximum of a benchmark's rounds, in milliseconds.
inline QString summary(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return QStringLiteral("median %1 ms, min %2 ms, max %3 ms (%4 rounds)")
        .arg(ms.at(ms.size() / 2), 0, 'f', 1)
        .arg(ms.first(), 0, 'f', 1)
        .arg(ms.last(), 0, 'f', 1)
        .arg(ms.size());
}
