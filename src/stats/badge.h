#pragma once

#include <QList>
#include <QString>

enum class BadgeMetric {
    words,
    timeSaved,
    streak,
};

struct Badge {
    QString id; // stored in StatsManager::unlockedBadges
    QString name;
    QString description;
    QString icon; // one emoji
    qint64 requirement = 0; // words, seconds or days, by metric
    BadgeMetric metric = BadgeMetric::words;
};

// The ten badges, in the order that decides "Next Goal" and "Completed".
const QList<Badge> &BadgeCatalog();
