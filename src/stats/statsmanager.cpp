/*
 * Keeps the usage statistics in memory and mirrors every change into the QSettings store it is
 * given, reading them back on construction. The constructor loads the values, drops daily counts
 * from an earlier day, and grants first_steps. Each recordEnhancement then resets the daily counts
 * if the day has changed, advances the streak at most once per calendar day, adds to totals that
 * saturate instead of overflowing, saves, emits statsChanged and checks the badge thresholds.
 * "Today" is always the date of the injected clock, and stored moments are converted into the
 * clock's time zone before they are compared.
 */
#include "statsmanager.h"

#include "timesavedtext.h"

#include <QSettings>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace
{
// The settings file hands numbers back as text: parse them, 0 when that fails.
qint64 storedInteger(const QVariant &value)
{
    bool ok = false;
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (ok) {
        return number;
    }
    // A real such as "12.7" is truncated toward zero, giving 12. A real beyond the qint64 range
    // saturates at the nearest limit instead of overflowing the conversion.
    const double real = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(real)) {
        return 0;
    }
    return real >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
        : real <= double(std::numeric_limits<qint64>::min())  ? std::numeric_limits<qint64>::min()
                                                              : qint64(real);
}

double storedDouble(const QVariant &value)
{
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    // A value that is not finite would poison every later sum and text.
    return ok && std::isfinite(number) ? number : 0.0;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    // Overflow can happen only when a and b share a sign, so the sign of b picks the limit.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

double finiteAdd(double a, double b)
{
    // A non-finite addend is ignored, and a sum that overflows to infinity becomes the largest
    // double, so totals stay finite.
    const double sum = a + (std::isfinite(b) ? b : 0.0);
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::max();
}
}

StatsManager::StatsManager(QSettings *store, Clock clock, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock ? std::move(clock) : Clock([] {
        return QDateTime::currentDateTime();
    }))
{
    // Order matters. loadStats keeps the daily counts only for a stored today date. The reset then
    // compares that date again, and if it is not today it saves, rewriting todayDate to the
    // clock's moment.
    loadStats();
    resetDailyStatsIfNeeded();
    // first_steps is granted here rather than by checkBadges, and is saved at once when it is
    // newly added.
    if (!m_unlockedBadges.contains(u"first_steps"_qs)) {
        m_unlockedBadges.insert(u"first_steps"_qs);
        saveStats();
    }
}

qint64 StatsManager::todayWordsEnhanced() const
{
    return m_todayWordsEnhanced;
}
double StatsManager::todayTimeSaved() const
{
    return m_todayTimeSaved;
}
qint64 StatsManager::totalWordsEnhanced() const
{
    return m_totalWordsEnhanced;
}
double StatsManager::totalTimeSaved() const
{
    return m_totalTimeSaved;
}
qint64 StatsManager::currentStreak() const
{
    return m_currentStreak;
}
qint64 StatsManager::longestStreak() const
{
    return m_longestStreak;
}
QDateTime StatsManager::lastUsedDate() const
{
    return m_lastUsedDate;
}
QSet<QString> StatsManager::unlockedBadges() const
{
    return m_unlockedBadges;
}
QStringList StatsManager::unlockedBadgeList() const
{
    return m_unlockedBadges.values();
}

QDate StatsManager::today() const
{
    return m_clock().date();
}

bool StatsManager::isToday(const QDateTime &moment) const
{
    const QDateTime now = m_clock();
    // An invalid moment, such as a missing stored date, is never today. A valid one is compared by
    // calendar date in the clock's time zone, so 23:30 UTC may already be the next day locally.
    return moment.isValid() && moment.toTimeZone(now.timeZone()).date() == now.date();
}

QDateTime StatsManager::storedDate(const QString &key) const
{
    const QVariant value = m_store->value(key);
    // Only a value stored as a QDateTime counts. Any other type, or a missing key, gives an
    // invalid date.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

void StatsManager::loadStats()
{
    m_totalWordsEnhanced = storedInteger(m_store->value(totalWordsKey));
    m_totalTimeSaved = storedDouble(m_store->value(totalTimeKey));
    m_currentStreak = storedInteger(m_store->value(currentStreakKey));
    m_longestStreak = storedInteger(m_store->value(longestStreakKey));
    m_lastUsedDate = storedDate(lastUsedDateKey);

    // A one-element list comes back from the settings file as plain text.
    const QVariant badges = m_store->value(unlockedBadgesKey);
    // For any other type, a missing key included, the set keeps what it held before. An empty
    // identifier is dropped from it.
    if (badges.typeId() == QMetaType::QStringList || badges.typeId() == QMetaType::QString) {
        const QStringList list = badges.toStringList();
        m_unlockedBadges = QSet<QString>(list.begin(), list.end());
        m_unlockedBadges.remove(QString());
    }

    // The daily counts are loaded only when they were saved today; otherwise they stay at their
    // initial zero.
    if (isToday(storedDate(todayDateKey))) {
        m_todayWordsEnhanced = storedInteger(m_store->value(todayWordsKey));
        m_todayTimeSaved = storedDouble(m_store->value(todayTimeKey));
    }
}

void StatsManager::saveStats()
{
    m_store->setValue(totalWordsKey, m_totalWordsEnhanced);
    m_store->setValue(totalTimeKey, m_totalTimeSaved);
    m_store->setValue(currentStreakKey, m_currentStreak);
    m_store->setValue(longestStreakKey, m_longestStreak);
    // An invalid date removes the key instead of storing it, so storedDate reads it back as
    // invalid.
    if (m_lastUsedDate.isValid()) {
        m_store->setValue(lastUsedDateKey, m_lastUsedDate);
    } else {
        m_store->remove(lastUsedDateKey);
    }
    m_store->setValue(unlockedBadgesKey, unlockedBadgeList());
    // todayDate is the moment of saving, so every save marks the daily counts as belonging to the
    // clock's current day.
    m_store->setValue(todayDateKey, m_clock());
    m_store->setValue(todayWordsKey, m_todayWordsEnhanced);
    m_store->setValue(todayTimeKey, m_todayTimeSaved);
    // Written through at once: a logout ends the process with SIGTERM.
    m_store->sync();
}

void StatsManager::resetDailyStatsIfNeeded()
{
    // saveStats below rewrites todayDate, so any later call on the same day returns here early.
    if (isToday(storedDate(todayDateKey))) {
        return;
    }
    const bool changed = m_todayWordsEnhanced != 0 || m_todayTimeSaved != 0;
    m_todayWordsEnhanced = 0;
    m_todayTimeSaved = 0;
    saveStats();
    // Emits only when a daily count that listeners could see went from nonzero to zero.
    if (changed) {
        Q_EMIT statsChanged();
    }
}

void StatsManager::updateStreak()
{
    // With no previous use, the streak starts at 1.
    if (!m_lastUsedDate.isValid()) {
        m_currentStreak = 1;
        m_longestStreak = std::max<qint64>(m_longestStreak, 1);
        return;
    }
    const QDateTime now = m_clock();
    // Counted in calendar days: last used at 23:00 yesterday and now 00:10 gives 1, which extends
    // the streak. A count of 0 leaves it unchanged.
    const qint64 days = m_lastUsedDate.toTimeZone(now.timeZone()).date().daysTo(now.date());
    if (days == 1) {
        m_currentStreak = saturatingAdd(m_currentStreak, 1);
        m_longestStreak = std::max(m_longestStreak, m_currentStreak);
    } else if (days != 0) {
        m_currentStreak = 1; // a gap, or the clock was set back
    }
}

void StatsManager::recordEnhancement(qint64 words, double secondsSaved)
{
    resetDailyStatsIfNeeded();
    // After the first call of a day m_lastUsedDate is today, so the streak advances at most once
    // per day.
    if (!isToday(m_lastUsedDate)) {
        updateStreak();
        m_lastUsedDate = m_clock();
    }
    // words is added as given, including a negative amount; saturatingAdd only caps the sum at the
    // qint64 limits.
    m_todayWordsEnhanced = saturatingAdd(m_todayWordsEnhanced, words);
    m_todayTimeSaved = finiteAdd(m_todayTimeSaved, secondsSaved);
    m_totalWordsEnhanced = saturatingAdd(m_totalWordsEnhanced, words);
    m_totalTimeSaved = finiteAdd(m_totalTimeSaved, secondsSaved);
    saveStats();
    // statsChanged comes before checkBadges, so listeners see the new totals before any
    // unlockedBadgesChanged. checkBadges saves again only if it added a badge.
    Q_EMIT statsChanged();
    checkBadges();
}

void StatsManager::checkBadges()
{
    // Compared in hours, matching the catalog's 3600, 36000 and 144000 second requirements.
    const double hours = m_totalTimeSaved / 3600;
    const std::pair<bool, const char *> thresholds[] = {
        { m_totalWordsEnhanced >= 100, "getting_started" },
        { m_totalWordsEnhanced >= 1000, "word_warrior" },
        { m_totalWordsEnhanced >= 5000, "productivity_master" },
        { m_totalWordsEnhanced >= 10000, "legendary" },
        { hours >= 1, "time_saver" },
        { hours >= 10, "efficiency_expert" },
        { hours >= 40, "time_master" },
        { m_currentStreak >= 7, "streak_master" },
        { m_currentStreak >= 30, "consistency_king" },
    };
    bool inserted = false;
    // Badges are only ever added here, so falling back below a threshold, as a broken streak does,
    // keeps them.
    for (const auto &[met, id] : thresholds) {
        const QString badge = QString::fromLatin1(id);
        if (met && !m_unlockedBadges.contains(badge)) {
            m_unlockedBadges.insert(badge);
            inserted = true;
        }
    }
    if (inserted) {
        saveStats();
        Q_EMIT unlockedBadgesChanged();
    }
}

// Q_INVOKABLE forwards to the free functions of the same names, so QML can call them on the
// singleton.
QString StatsManager::formatTimeSaved(double seconds)
{
    return ::formatTimeSaved(seconds);
}

QString StatsManager::todayMotivationalMessage(double seconds)
{
    return ::todayMotivationalMessage(seconds);
}

QString StatsManager::allTimeMotivationalMessage(double seconds)
{
    return ::allTimeMotivationalMessage(seconds);
}
