/*
 * Turns the badge catalog, the set of unlocked identifiers and the current statistics into the
 * figures of the achievements card, and exposes them to QML. badgeProgress walks the list once to
 * count the unlocked badges, taking the last unlocked one as "Completed" and the first locked one
 * as "Next Goal". metricValue and progressPercent supply the numbers and progressText the caption.
 * BadgeProgressModel recomputes the whole result on each change signal of its StatsManager, keeps
 * it in m_progress, and emits progressChanged, so every property reads that stored result.
 */
#include "badgeprogress.h"

#include "statsmanager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// NaN, infinities and non-positive amounts give 0. Amounts at or above the qint64 maximum
// saturate, because converting an out-of-range double to an integer is undefined. Anything else is
// truncated, so 3599.9 gives 3599.
qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    if (seconds >= double(std::numeric_limits<qint64>::max())) {
        return std::numeric_limits<qint64>::max();
    }
    return qint64(seconds);
}
}

qint64 metricValue(const Badge &badge, const BadgeMetricValues &values)
{
    switch (badge.metric) {
    case BadgeMetric::words:
        return std::max<qint64>(values.totalWords, 0);
    case BadgeMetric::timeSaved:
        return wholeSeconds(values.totalSeconds);
    case BadgeMetric::streak:
        return std::max<qint64>(values.currentStreak, 0);
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return 0;
}

int progressPercent(qint64 value, qint64 requirement)
{
    value = std::max<qint64>(value, 0);
    // A requirement of zero or less counts as met, which also keeps the division below from
    // dividing by zero. A value at or past the requirement gives exactly 100, never more.
    if (requirement <= 0 || value >= requirement) {
        return 100;
    }
    // Integers throughout: a double quotient truncates 29 / 100 to 28 %.
    return int(__int128(value) * 100 / requirement);
}

QString progressText(const Badge &badge, qint64 currentValue)
{
    const qint64 c = std::max<qint64>(currentValue, 0);
    const qint64 r = badge.requirement;
    QString head;
    switch (badge.metric) {
    case BadgeMetric::words:
        head = u"%1 / %2 words"_qs.arg(c).arg(r);
        break;
    case BadgeMetric::timeSaved:
        // Hours are truncated while the percent uses seconds: 5400 of 36000 seconds reads "1h /
        // 10h" followed by 15%.
        head = u"%1h / %2h"_qs.arg(c / 3600).arg(r / 3600);
        break;
    case BadgeMetric::streak:
        head = u"%1 / %2 days"_qs.arg(c).arg(r);
        break;
    }
    // The percent uses the clamped value, so 250 of 1000 words gives "250 / 1000 words", the
    // separator, then "25%".
    return head + u" \u2022 "_qs + QString::number(progressPercent(c, r)) + u"%"_qs;
}

BadgeProgress badgeProgress(const QList<Badge> &badges, const QSet<QString> &unlocked, const BadgeMetricValues &values)
{
    BadgeProgress result;
    result.badgeCount = int(badges.size());
    const Badge *lastUnlocked = nullptr;
    const Badge *firstLocked = nullptr;
    // The loop keeps overwriting lastUnlocked, so it ends at the last-listed unlocked badge, while
    // firstLocked is set only once. Identifiers in `unlocked` that name no listed badge are never
    // counted.
    for (const Badge &badge : badges) {
        if (unlocked.contains(badge.id)) {
            ++result.unlockedCount;
            lastUnlocked = &badge;
        } else if (!firstLocked) {
            firstLocked = &badge;
        }
    }
    result.title = u"Achievement Progress (%1/%2)"_qs.arg(result.unlockedCount).arg(result.badgeCount);
    // The title is built before this check, so an empty list still gets "(0/0)" but neither row.
    if (badges.isEmpty()) {
        return result;
    }
    // With nothing unlocked, the first badge of the list still fills Completed, with full
    // progress.
    const Badge &done = lastUnlocked ? *lastUnlocked : badges.first();
    result.completed = BadgeRow { done, 1.0, done.requirement, true, u"Completed"_qs };
    if (firstLocked) {
        const qint64 v = metricValue(*firstLocked, values);
        // The ratio is capped at 1, while currentValue keeps the uncapped metric value: 250 of
        // 1000 words gives 0.25.
        const double progress
            = firstLocked->requirement > 0 ? std::min(1.0, double(v) / double(firstLocked->requirement)) : 1.0;
        result.nextGoal = BadgeRow { *firstLocked, progress, v, false, u"Next Goal"_qs };
    }
    return result;
}

BadgeProgressModel::BadgeProgressModel(QObject *parent) : QObject(parent)
{
    // Computed at once, so properties read before a manager is set show the catalog with nothing
    // unlocked and zero statistics.
    refresh();
}

StatsManager *BadgeProgressModel::statsManager() const
{
    return m_stats;
}

void BadgeProgressModel::setStatsManager(StatsManager *stats)
{
    if (m_stats == stats) {
        return;
    }
    if (m_stats) {
        // Drops every connection from the old manager to this object, so its later signals no
        // longer refresh this model.
        disconnect(m_stats, nullptr, this, nullptr);
    }
    m_stats = stats;
    if (m_stats) {
        connect(m_stats, &StatsManager::statsChanged, this, &BadgeProgressModel::refresh);
        connect(m_stats, &StatsManager::unlockedBadgesChanged, this, &BadgeProgressModel::refresh);
    }
    refresh();
    Q_EMIT statsManagerChanged();
}

void BadgeProgressModel::refresh()
{
    // m_stats is a QPointer, so a destroyed manager reads as null here and the empty statistics
    // are used instead.
    if (m_stats) {
        m_progress = badgeProgress(BadgeCatalog(), m_stats->unlockedBadges(),
            { m_stats->totalWordsEnhanced(), m_stats->totalTimeSaved(), m_stats->currentStreak() });
    } else {
        m_progress = badgeProgress(BadgeCatalog(), {}, {});
    }
    Q_EMIT progressChanged();
}

QString BadgeProgressModel::title() const
{
    return m_progress.title;
}

int BadgeProgressModel::unlockedCount() const
{
    return m_progress.unlockedCount;
}

int BadgeProgressModel::badgeCount() const
{
    return m_progress.badgeCount;
}

QVariantMap BadgeProgressModel::rowMap(const BadgeRow &row)
{
    return {
        { u"id"_qs, row.badge.id },
        { u"name"_qs, row.badge.name },
        { u"description"_qs, row.badge.description },
        { u"icon"_qs, row.badge.icon },
        { u"progress"_qs, row.progress },
        { u"currentValue"_qs, row.currentValue },
        { u"isCompleted"_qs, row.isCompleted },
        { u"label"_qs, row.label },
        { u"progressText"_qs, progressText(row.badge, row.currentValue) },
    };
}

QVariantMap BadgeProgressModel::completed() const
{
    // completed is empty only for an empty catalog. nextGoal gives an invalid QVariant rather than
    // an empty map, so QML can test it directly.
    return m_progress.completed ? rowMap(*m_progress.completed) : QVariantMap();
}

QVariant BadgeProgressModel::nextGoal() const
{
    return m_progress.nextGoal ? QVariant(rowMap(*m_progress.nextGoal)) : QVariant();
}

bool BadgeProgressModel::allUnlocked() const
{
    // Also true for an empty catalog, since there is no next goal then.
    return !m_progress.nextGoal.has_value();
}
