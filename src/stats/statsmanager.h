/*
 * Declares the statistics object that QML sees as a singleton. It also derives from
 * SharedInstance<StatsManager>. Every property is read-only and notified through statsChanged,
 * except the badge list, which has its own unlockedBadgesChanged. The static key strings name the
 * QSettings entries it reads and writes.
 */
#pragma once

#include "core/sharedinstance.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// A forward declaration is enough because only a pointer to the store is held.
class QSettings;

// Words and typing time saved, today and in all, the calendar-day streak and the unlocked
// badges. Every change is written to the settings at once. GUI thread only.
class StatsManager : public QObject, public SharedInstance<StatsManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qint64 todayWordsEnhanced READ todayWordsEnhanced NOTIFY statsChanged FINAL)
    Q_PROPERTY(double todayTimeSaved READ todayTimeSaved NOTIFY statsChanged FINAL)
    Q_PROPERTY(qint64 totalWordsEnhanced READ totalWordsEnhanced NOTIFY statsChanged FINAL)
    Q_PROPERTY(double totalTimeSaved READ totalTimeSaved NOTIFY statsChanged FINAL)
    Q_PROPERTY(qint64 currentStreak READ currentStreak NOTIFY statsChanged FINAL)
    Q_PROPERTY(qint64 longestStreak READ longestStreak NOTIFY statsChanged FINAL)
    Q_PROPERTY(QDateTime lastUsedDate READ lastUsedDate NOTIFY statsChanged FINAL)
    Q_PROPERTY(QStringList unlockedBadges READ unlockedBadgeList NOTIFY unlockedBadgesChanged FINAL)

public:
    // Renaming a key orphans the value already stored under the old name, which then loads as 0 or
    // empty.
    static inline const QString totalWordsKey = u"totalWordsEnhanced"_qs;
    static inline const QString totalTimeKey = u"totalTimeSaved"_qs;
    static inline const QString currentStreakKey = u"currentStreak"_qs;
    static inline const QString longestStreakKey = u"longestStreak"_qs;
    static inline const QString lastUsedDateKey = u"lastUsedDate"_qs;
    static inline const QString unlockedBadgesKey = u"unlockedBadges"_qs;
    static inline const QString todayDateKey = u"todayDate"_qs;
    static inline const QString todayWordsKey = u"todayWords"_qs;
    static inline const QString todayTimeKey = u"todayTime"_qs;

    // The present moment, in the user's time zone; tests pass their own.
    using Clock = std::function<QDateTime()>;

    // `store` must outlive the manager.
    explicit StatsManager(QSettings *store, Clock clock = {}, QObject *parent = nullptr);

    qint64 todayWordsEnhanced() const;
    double todayTimeSaved() const;
    qint64 totalWordsEnhanced() const;
    double totalTimeSaved() const;
    qint64 currentStreak() const;
    qint64 longestStreak() const;
    QDateTime lastUsedDate() const;
    // Returns a copy of the set; unlockedBadgeList gives the same identifiers as a list in QSet's
    // unspecified order for QML.
    QSet<QString> unlockedBadges() const;
    QStringList unlockedBadgeList() const;

    // The only public mutator of the counters and streak.
    void recordEnhancement(qint64 words, double secondsSaved);

    Q_INVOKABLE static QString formatTimeSaved(double seconds);
    Q_INVOKABLE static QString todayMotivationalMessage(double seconds);
    Q_INVOKABLE static QString allTimeMotivationalMessage(double seconds);

Q_SIGNALS:
    void statsChanged();
    void unlockedBadgesChanged();

private:
    void loadStats();
    void saveStats();
    void resetDailyStatsIfNeeded();
    void updateStreak();
    void checkBadges();

    // Both read the clock on every call, so a test clock controls where the day boundaries fall.
    QDate today() const;
    bool isToday(const QDateTime &moment) const;
    QDateTime storedDate(const QString &key) const;

    // Not owned; read by loadStats and written by every save.
    QSettings *m_store;
    Clock m_clock;

    qint64 m_todayWordsEnhanced = 0;
    double m_todayTimeSaved = 0;
    qint64 m_totalWordsEnhanced = 0;
    double m_totalTimeSaved = 0;
    qint64 m_currentStreak = 0;
    qint64 m_longestStreak = 0;
    // Invalid until the first recordEnhancement when nothing was stored.
    QDateTime m_lastUsedDate;
    QSet<QString> m_unlockedBadges;
};
