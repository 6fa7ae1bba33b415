/*
 * Exercises StatsManager over a QSettings INI file in a temporary directory, with time taken from
 * a clock lambda that returns m_now, so each test sets the date and time by hand in one fixed
 * zone. init() gives every test function and data row a fresh file name, and tests open further
 * QSettings on the same path to imitate restarts and to read back what was written. The tests
 * cover the keys written on first creation, daily totals and streaks across restarts, midnight,
 * gaps and a clock set back, badge thresholds, corrupt stored values, saturation of the word total
 * and the badge catalogue.
 */
#include "stats/badge.h"
#include "stats/statsmanager.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

class TestStatsManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the current test's file; replaced in init before each test.
    QString m_path;
    // Numbers the files so no test starts from another test's statistics.
    int m_counter = 0;
    QDateTime m_now;
    // A fixed zone makes local midnight the same whatever zone the machine runs in.
    const QTimeZone m_zone { "Europe/Berlin" };

    // QSettings objects on the same path in one process see each other's changes at once, so a
    // second object can check what the manager stored.
    std::unique_ptr<QSettings> store() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }
    // The lambda captures this, so the manager sees every later setNow; it must not outlive the
    // test object.
    StatsManager::Clock clock()
    {
        return [this] {
            return m_now;
        };
    }
    void setNow(int year, int month, int day, int hour = 12, int minute = 0)
    {
        // Times default to 12:00 in the fixed zone.
        m_now = QDateTime(QDate(year, month, day), QTime(hour, minute), m_zone);
    }

private Q_SLOTS:
    void init()
    {
        // Pre-increment names the files stats-1.conf, stats-2.conf and so on.
        m_path = m_dir.filePath(QStringLiteral("stats-%1.conf").arg(++m_counter));
        setNow(2026, 12, 14);
    }

    void firstCreation()
    {
        auto settings = store();
        StatsManager stats(settings.get(), clock());
        QCOMPARE(stats.totalWordsEnhanced(), 0);
        QCOMPARE(stats.currentStreak(), 0);
        QVERIFY(!stats.lastUsedDate().isValid());
        QCOMPARE(stats.unlockedBadges(), QSet<QString> { u"first_steps"_qs });
        auto reader = store();
        // Creation writes eight keys; lastUsedDate stays absent until a dictation is recorded,
        // while todayDate is set to now.
        QCOMPARE(reader->allKeys().size(), 8);
        QVERIFY(!reader->contains(u"lastUsedDate"_qs));
        QCOMPARE(reader->value(u"todayDate"_qs).toDateTime(), m_now);
    }

    void figuresAndStreakAcrossRestartsAndDays()
    {
        {
            auto settings = store();
            StatsManager stats(settings.get(), clock());
            stats.recordEnhancement(10, 20);
            QCOMPARE(stats.currentStreak(), 1);
            QCOMPARE(stats.longestStreak(), 1);
            QCOMPARE(stats.lastUsedDate(), m_now);
            QCOMPARE(stats.unlockedBadges().size(), 1);
            const QDateTime first = m_now;
            setNow(2026, 12, 14, 18);
            // Later the same day: the streak and lastUsedDate stay, and today's words add up to 10
            // + 5 = 15.
            stats.recordEnhancement(5, 10);
            QCOMPARE(stats.currentStreak(), 1);
            QCOMPARE(stats.lastUsedDate(), first);
            QCOMPARE(stats.todayWordsEnhanced(), 15);
        }
        // Quit, start again on the next calendar day: 23:59 then 00:01 count as consecutive days.
        setNow(2026, 12, 14, 23, 59);
        {
            auto settings = store();
            StatsManager stats(settings.get(), clock());
            // Today's figures survive the restart: 15 words and 20 + 10 = 30 s.
            QCOMPARE(stats.todayWordsEnhanced(), 15);
            QCOMPARE(stats.todayTimeSaved(), 30.0);
            setNow(2026, 12, 15, 0, 1);
            // At 00:01 the next day the streak becomes 2 and today restarts at this dictation's 1
            // word, while the totals become 16 words and 31 s.
            stats.recordEnhancement(1, 1);
            QCOMPARE(stats.currentStreak(), 2);
            QCOMPARE(stats.todayWordsEnhanced(), 1);
            QCOMPARE(stats.totalWordsEnhanced(), 16);
            QCOMPARE(stats.totalTimeSaved(), 31.0);
        }
        setNow(2026, 12, 16, 9);
        {
            auto settings = store();
            StatsManager stats(settings.get(), clock());
            QCOMPARE(stats.todayWordsEnhanced(), 0);
            // Opening on a later day clears today's words in the store as well as in memory.
            QCOMPARE(store()->value(u"todayWords"_qs).toLongLong(), 0);
            stats.recordEnhancement(0, 0); // still counts the day
            QCOMPARE(stats.currentStreak(), 3);
            QCOMPARE(stats.longestStreak(), 3);
        }
        setNow(2026, 12, 19, 9); // a gap of days
        {
            auto settings = store();
            StatsManager stats(settings.get(), clock());
            stats.recordEnhancement(1, 1);
            // More than a day since the last use resets the streak to 1, while the longest stays
            // 3.
            QCOMPARE(stats.currentStreak(), 1);
            QCOMPARE(stats.longestStreak(), 3);
        }
        setNow(2026, 12, 10, 9); // the clock set back
        {
            auto settings = store();
            StatsManager stats(settings.get(), clock());
            stats.recordEnhancement(1, 1);
            // A date earlier than the last use also resets the streak, and totals still add up: 16
            // + 0 + 1 + 1 = 18.
            QCOMPARE(stats.currentStreak(), 1);
            QCOMPARE(stats.totalWordsEnhanced(), 18);
        }
    }

    // One manager left running across midnight: 7 words at 23:50 and 3 at 00:10 give today 3,
    // total 10 and streak 2.
    void runningOverMidnight()
    {
        auto settings = store();
        setNow(2026, 12, 14, 23, 50);
        StatsManager stats(settings.get(), clock());
        stats.recordEnhancement(7, 7);
        setNow(2026, 12, 15, 0, 10);
        stats.recordEnhancement(3, 3);
        QCOMPARE(stats.todayWordsEnhanced(), 3);
        QCOMPARE(stats.totalWordsEnhanced(), 10);
        QCOMPARE(stats.currentStreak(), 2);
    }

    void badgesAtThresholds_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("unlocked");
        // Below every threshold, so only first_steps, added to each expectation below, is
        // unlocked.
        QTest::newRow("99 words") << qint64(99) << 0.0 << QStringList {};
        QTest::newRow("100 words") << qint64(100) << 0.0 << QStringList { u"getting_started"_qs };
        // A single large recording unlocks every word badge it passes.
        QTest::newRow("12000 words at once")
            << qint64(12000) << 0.0
            << QStringList { u"getting_started"_qs, u"word_warrior"_qs, u"productivity_master"_qs, u"legendary"_qs };
        QTest::newRow("3599.9 s") << qint64(0) << 3599.9 << QStringList {};
        // Exactly 3600 s unlocks time_saver while 3599.9 s does not, so the threshold includes its
        // value.
        QTest::newRow("3600 s") << qint64(0) << 3600.0 << QStringList { u"time_saver"_qs };
        QTest::newRow("144000 s") << qint64(0) << 144000.0
                                  << QStringList { u"time_saver"_qs, u"efficiency_expert"_qs, u"time_master"_qs };
    }
    void badgesAtThresholds()
    {
        QFETCH(qint64, words);
        QFETCH(double, seconds);
        QFETCH(QStringList, unlocked);
        auto settings = store();
        StatsManager stats(settings.get(), clock());
        stats.recordEnhancement(words, seconds);
        QSet<QString> expected(unlocked.begin(), unlocked.end());
        // first_steps is unlocked from creation on, whatever was recorded.
        expected.insert(u"first_steps"_qs);
        QCOMPARE(stats.unlockedBadges(), expected);
        auto reread = store();
        // A second manager on the same file must load the same set, so unlocked badges are
        // persisted.
        StatsManager again(reread.get(), clock());
        QCOMPARE(again.unlockedBadges(), expected);
    }

    void streakBadgeStaysAfterReset()
    {
        auto settings = store();
        StatsManager stats(settings.get(), clock());
        // Seven consecutive days at noon, one dictation each.
        for (int day = 1; day <= 7; ++day) {
            setNow(2027, 1, day);
            stats.recordEnhancement(1, 1);
        }
        QCOMPARE(stats.currentStreak(), 7);
        QVERIFY(stats.unlockedBadges().contains(u"streak_master"_qs));
        // After a gap the streak resets, yet streak_master, once earned, stays unlocked.
        setNow(2027, 1, 20);
        stats.recordEnhancement(1, 1);
        QCOMPARE(stats.currentStreak(), 1);
        QCOMPARE(stats.longestStreak(), 7);
        QVERIFY(stats.unlockedBadges().contains(u"streak_master"_qs));
    }

    void badStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("seconds");
        // Text that parses as a number is accepted, other text reads as 0, and "inf" or "nan" also
        // read as 0 so totals stay finite.
        QTest::newRow("words as text number") << "totalWordsEnhanced" << QVariant(u"250"_qs) << qint64(250) << 0.0;
        QTest::newRow("words not a number") << "totalWordsEnhanced" << QVariant(u"many"_qs) << qint64(0) << 0.0;
        QTest::newRow("time infinite") << "totalTimeSaved" << QVariant(u"inf"_qs) << qint64(0) << 0.0;
        QTest::newRow("time nan") << "totalTimeSaved" << QVariant(u"nan"_qs) << qint64(0) << 0.0;
        QTest::newRow("time as text") << "totalTimeSaved" << QVariant(u"12.5"_qs) << qint64(0) << 12.5;
    }
    void badStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(qint64, words);
        QFETCH(double, seconds);
        // The temporary QSettings is destroyed at the end of this statement, writing the value
        // before the manager's store opens.
        store()->setValue(key, stored);
        auto settings = store();
        StatsManager stats(settings.get(), clock());
        QCOMPARE(stats.totalWordsEnhanced(), words);
        QCOMPARE(stats.totalTimeSaved(), seconds);
        stats.recordEnhancement(1, 1);
        // Adding 1 s to a total loaded from a bad value must still give a finite number.
        QVERIFY(std::isfinite(stats.totalTimeSaved()));
    }

    void storedDateOfWrongTypeIsAbsent()
    {
        {
            auto settings = store();
            // Strings in the date keys count as absent, and without a valid todayDate the stored
            // 40 words of today are dropped, in the store too.
            settings->setValue(u"lastUsedDate"_qs, u"yesterday"_qs);
            settings->setValue(u"todayDate"_qs, u"today"_qs);
            settings->setValue(u"todayWords"_qs, 40);
        }
        auto settings = store();
        StatsManager stats(settings.get(), clock());
        QVERIFY(!stats.lastUsedDate().isValid());
        QCOMPARE(stats.todayWordsEnhanced(), 0);
        QCOMPARE(store()->value(u"todayWords"_qs).toLongLong(), 0);
    }

    void wordCountSaturates()
    {
        store()->setValue(u"totalWordsEnhanced"_qs, std::numeric_limits<qint64>::max() - 1);
        auto settings = store();
        StatsManager stats(settings.get(), clock());
        stats.recordEnhancement(10, 1);
        // (max - 1) + 10 stops at qint64 max instead of wrapping to a negative total.
        QCOMPARE(stats.totalWordsEnhanced(), std::numeric_limits<qint64>::max());
    }

    void catalogue()
    {
        const auto &badges = BadgeCatalog();
        // The catalogue holds ten badges from first_steps to consistency_king; index 7, the time
        // badge the 144000 s row unlocks last, needs 144000.
        QCOMPARE(badges.size(), 10);
        QCOMPARE(badges.first().id, u"first_steps"_qs);
        QCOMPARE(badges.last().id, u"consistency_king"_qs);
        QCOMPARE(badges.at(2).icon, QString::fromUtf8("\xE2\x9A\x94\xEF\xB8\x8F"));
        QCOMPARE(badges.at(7).requirement, 144000);
    }
};

QTEST_GUILESS_MAIN(TestStatsManager)
#include "tst_statsmanager.moc"
