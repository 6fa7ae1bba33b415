/*
 * Checks the badge-progress card built from BadgeCatalog(), a set of unlocked ids and the word,
 * second and streak figures. card() drives badgeProgress() through data rows and reads back the
 * title, the completed row, the next-goal row and its progress text. percentInIntegers pins down
 * how progressPercent rounds and clamps. The last test links a BadgeProgressModel to a
 * StatsManager on a temporary INI file and expects the model to refresh after a dictation is
 * recorded.
 */
#include "stats/badgeprogress.h"
#include "stats/statsmanager.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Unlocked = QSet<QString>;

class TestBadgeProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void card_data()
    {
        QTest::addColumn<Unlocked>("unlocked");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("streak");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("nextGoal"); // empty: every badge unlocked
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<double>("progress");

        // The title counts unlocked ids found in the catalogue out of ten; with only first_steps
        // the next goal is Getting Started at 100 words.
        QTest::newRow("fresh start") << Unlocked { u"first_steps"_qs } << qint64(0) << 0.0 << qint64(0)
                                     << u"Achievement Progress (1/10)"_qs << u"First Steps"_qs << u"Getting Started"_qs
                                     << u"0 / 100 words \u2022 0%"_qs << 0.0;
        // The set is given out of order, yet the completed row is Time Saver, the last of the four
        // in catalogue order; the next goal Productivity Master shows 1200 / 5000 = 24%.
        QTest::newRow("completed row is the last unlocked in list order")
            << Unlocked { u"time_saver"_qs, u"first_steps"_qs, u"word_warrior"_qs, u"getting_started"_qs }
            << qint64(1200) << 7200.0 << qint64(1) << u"Achievement Progress (4/10)"_qs << u"Time Saver"_qs
            << u"Productivity Master"_qs << u"1200 / 5000 words \u2022 24%"_qs << 0.24;
        // Computed in integers 29 * 100 / 100 gives 29, whereas truncating a double product can
        // come out one lower.
        QTest::newRow("29 of 100 is 29 per cent, not 28")
            << Unlocked { u"first_steps"_qs } << qint64(29) << 0.0 << qint64(0) << u"Achievement Progress (1/10)"_qs
            << u"First Steps"_qs << u"Getting Started"_qs << u"29 / 100 words \u2022 29%"_qs << 0.29;
        // The text keeps the raw count of 12000, while the percentage and the progress fraction
        // stop at 100% and 1.0.
        QTest::newRow("progress past the requirement is capped")
            << Unlocked { u"first_steps"_qs } << qint64(12000) << 0.0 << qint64(0) << u"Achievement Progress (1/10)"_qs
            << u"First Steps"_qs << u"Getting Started"_qs << u"12000 / 100 words \u2022 100%"_qs << 1.0;
        // A negative total shows as 0 both in the text and in the progress.
        QTest::newRow("a negative stored total counts as 0")
            << Unlocked { u"first_steps"_qs } << qint64(-250) << 0.0 << qint64(0) << u"Achievement Progress (1/10)"_qs
            << u"First Steps"_qs << u"Getting Started"_qs << u"0 / 100 words \u2022 0%"_qs << 0.0;
        // All five word badges unlocked, so the next goal moves on to the first time badge.
        const Unlocked words { u"first_steps"_qs, u"getting_started"_qs, u"word_warrior"_qs, u"productivity_master"_qs,
            u"legendary"_qs };
        // 13000.7 s is about 3.6 hours and shows as a whole 3h against a 1h requirement, capped at
        // 100%.
        QTest::newRow("time in whole hours")
            << words << qint64(10000) << 13000.7 << qint64(0) << u"Achievement Progress (5/10)"_qs << u"Legendary"_qs
            << u"Time Saver"_qs << u"3h / 1h \u2022 100%"_qs << 1.0;
        QTest::newRow("negative seconds count as 0")
            << words << qint64(10000) << -500.0 << qint64(0) << u"Achievement Progress (5/10)"_qs << u"Legendary"_qs
            << u"Time Saver"_qs << u"0h / 1h \u2022 0%"_qs << 0.0;
        Unlocked toStreak = words;
        toStreak += Unlocked { u"time_saver"_qs, u"efficiency_expert"_qs, u"time_master"_qs };
        // The fraction stays the exact 2/7, while the text shows 28 because 200 / 7 = 28.57 is
        // rounded down.
        QTest::newRow("streak of 2 of 7 days")
            << toStreak << qint64(10000) << 144000.0 << qint64(2) << u"Achievement Progress (8/10)"_qs
            << u"Time Master"_qs << u"Streak Master"_qs << u"2 / 7 days \u2022 28%"_qs << 2.0 / 7.0;
        Unlocked all = toStreak;
        all += Unlocked { u"streak_master"_qs, u"consistency_king"_qs };
        // With every badge unlocked there is no next goal, so card() returns before the last two
        // columns are used.
        QTest::newRow("all ten unlocked")
            << all << qint64(10000) << 144000.0 << qint64(30) << u"Achievement Progress (10/10)"_qs
            << u"Consistency King"_qs << QString() << QString() << 0.0;
        // An id missing from the catalogue adds nothing, so the title stays at 1/10.
        QTest::newRow("an unknown id counts for nothing")
            << Unlocked { u"first_steps"_qs, u"made_up"_qs } << qint64(0) << 0.0 << qint64(0)
            << u"Achievement Progress (1/10)"_qs << u"First Steps"_qs << u"Getting Started"_qs
            << u"0 / 100 words \u2022 0%"_qs << 0.0;
        // With an empty set the completed row still falls back to First Steps, and First Steps is
        // also the next goal with a requirement of 1 word.
        QTest::newRow("nothing unlocked shows the first badge as completed")
            << Unlocked {} << qint64(0) << 0.0 << qint64(0) << u"Achievement Progress (0/10)"_qs << u"First Steps"_qs
            << u"First Steps"_qs << u"0 / 1 words \u2022 0%"_qs << 0.0;
    }
    void card()
    {
        QFETCH(Unlocked, unlocked);
        QFETCH(qint64, words);
        QFETCH(double, seconds);
        QFETCH(qint64, streak);
        QFETCH(QString, title);
        QFETCH(QString, completed);
        QFETCH(QString, nextGoal);
        QFETCH(QString, expectedText);
        QFETCH(double, progress);

        // The figures are brace-initialized in the order words, seconds, streak.
        const BadgeProgress card = badgeProgress(BadgeCatalog(), unlocked, { words, seconds, streak });
        QCOMPARE(card.title, title);
        // The completed row is expected in every row, even when nothing is unlocked.
        QVERIFY(card.completed);
        QCOMPARE(card.completed->badge.name, completed);
        QVERIFY(card.completed->isCompleted);
        QCOMPARE(card.completed->label, u"Completed"_qs);
        if (nextGoal.isEmpty()) {
            QVERIFY(!card.nextGoal);
            return;
        }
        QVERIFY(card.nextGoal);
        QCOMPARE(card.nextGoal->badge.name, nextGoal);
        QCOMPARE(card.nextGoal->label, u"Next Goal"_qs);
        QVERIFY(!card.nextGoal->isCompleted);
        // The text is built from the badge and the current value, not from the progress fraction.
        QCOMPARE(progressText(card.nextGoal->badge, card.nextGoal->currentValue), expectedText);
        // Compared within 1e-9 rather than exactly, since fractions such as 2/7 are doubles.
        QVERIFY(qAbs(card.nextGoal->progress - progress) < 1e-9);
    }

    void percentInIntegers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("requirement");
        QTest::addColumn<int>("percent");
        QTest::newRow("29 of 100") << qint64(29) << qint64(100) << 29;
        QTest::newRow("57 of 100") << qint64(57) << qint64(100) << 57;
        // 13000 / 36000 is 36.1%, shown as 36.
        QTest::newRow("13000 of 36000 seconds") << qint64(13000) << qint64(36000) << 36;
        // 99.98% rounds down to 99, so 100 appears only once the requirement is reached.
        QTest::newRow("just short") << qint64(4999) << qint64(5000) << 99;
        QTest::newRow("reached") << qint64(5000) << qint64(5000) << 100;
        // qint64 max times 100 would overflow; the row still expects 100.
        QTest::newRow("beyond") << qint64(std::numeric_limits<qint64>::max()) << qint64(7) << 100;
        // A negative value gives 0, never a negative percentage.
        QTest::newRow("negative") << qint64(-3) << qint64(7) << 0;
    }
    void percentInIntegers()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, requirement);
        QFETCH(int, percent);
        QCOMPARE(progressPercent(value, requirement), percent);
    }

    // The card's model follows the real statistics as a dictation is recorded.
    void modelFollowsTheStatistics()
    {
        QTemporaryDir dir;
        QSettings store(dir.filePath(u"Tavlen.ini"_qs), QSettings::IniFormat);
        // No clock is passed here; a fresh store already holds first_steps, which gives 1/10.
        StatsManager stats(&store);
        BadgeProgressModel model;
        model.setStatsManager(&stats);
        QCOMPARE(model.title(), u"Achievement Progress (1/10)"_qs);
        QCOMPARE(model.nextGoal().toMap().value(u"progressText"_qs).toString(), u"0 / 100 words \u2022 0%"_qs);

        // The spy is attached before recording so the emission caused by recordEnhancement is
        // caught.
        QSignalSpy changed(&model, &BadgeProgressModel::progressChanged);
        // 1200 words and 7200 s unlock getting_started, word_warrior and time_saver, the same
        // state as the second card row.
        stats.recordEnhancement(1200, 7200);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.title(), u"Achievement Progress (4/10)"_qs);
        QCOMPARE(model.completed().value(u"name"_qs).toString(), u"Time Saver"_qs);
        QCOMPARE(model.nextGoal().toMap().value(u"progressText"_qs).toString(), u"1200 / 5000 words \u2022 24%"_qs);
        // Six badges are still locked, so allUnlocked stays false.
        QVERIFY(!model.allUnlocked());
    }
};

QTEST_GUILESS_MAIN(TestBadgeProgress)
#include "tst_badgeprogress.moc"
